/*
 * Connects each record type to the shared JSON and debug helpers. Readers go through read_members
 * with the type's name, writers go through write_members with a chosen handling of absent fields,
 * and debug strings go through described. The member list for each comes from its
 * BOOST_DESCRIBE_STRUCT, so a field added to a struct without being listed there is neither read,
 * written nor shown.
 */
#include "features/record/types.hpp"

#include "shared/debug_form.hpp"
#include "shared/json_records.hpp"

namespace veltrin_lib::features::record {

namespace dbg = shared::debug_form;
using shared::json_records::reader::read_members;
using shared::json_records::writer::Absent;
using shared::json_records::writer::write_members;

std::expected<void, std::string> read_value(const Json& value, RecordResponse& out) {
  return read_members(value, "RecordResponse", out);
}
std::expected<void, std::string> read_value(const Json& value, RecordApiResponse& out) {
  return read_members(value, "RecordApiResponse", out);
}
std::expected<void, std::string> read_value(const Json& value, HistoryRecord& out) {
  return read_members(value, "HistoryRecord", out);
}
std::expected<void, std::string> read_value(const Json& value, HistoryResponse& out) {
  return read_members(value, "HistoryResponse", out);
}
std::expected<void, std::string> read_value(const Json& value, WorkStatus& out) {
  return read_members(value, "WorkStatus", out);
}

// These four types use Absent::Omitted, so an unset optional such as RecordApiResponse's record
// produces no key at all.
void to_json(Json& j, const RecordResponse& v) { write_members<Absent::Omitted>(j, v); }
void to_json(Json& j, const RecordApiResponse& v) { write_members<Absent::Omitted>(j, v); }
void to_json(Json& j, const HistoryRecord& v) { write_members<Absent::Omitted>(j, v); }
void to_json(Json& j, const HistoryResponse& v) { write_members<Absent::Omitted>(j, v); }
// WorkStatus alone uses Absent::Null, so a user with no action yet still gets last_action and
// last_timestamp as null keys.
void to_json(Json& j, const WorkStatus& v) { write_members<Absent::Null>(j, v); }

// The name passed here is the one shown at the front of the log form.
std::string debug_string(const RecordResponse& v) { return dbg::described("RecordResponse", v); }
std::string debug_string(const RecordApiResponse& v) { return dbg::described("RecordApiResponse", v); }
std::string debug_string(const HistoryRecord& v) { return dbg::described("HistoryRecord", v); }
std::string debug_string(const HistoryResponse& v) { return dbg::described("HistoryResponse", v); }
std::string debug_string(const WorkStatus& v) { return dbg::described("WorkStatus", v); }

}  // namespace veltrin_lib::features::record
