#pragma once
// Records as the record API returns them and as the page receives them. Values pass through as
// the server sent them; only their JSON kinds are checked.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "shared/json.hpp"

namespace veltrin_lib::features::record {

using shared::Json;

struct RecordResponse {
  std::string user_id;
  std::string user_name;
  std::string action;
  std::string date;
  std::optional<std::string> memo;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_type;
  std::optional<std::string> unit;
  std::optional<double> value;
  std::string created_at;
  std::string updated_at;
};
BOOST_DESCRIBE_STRUCT(RecordResponse, (),
                      (user_id, user_name, action, date, memo, category_id, category_name, category_type, unit, value,
                       created_at, updated_at))

struct RecordApiResponse {
  bool success = false;
  std::string message;
  std::optional<RecordResponse> record;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(RecordApiResponse, (), (success, message, record, error))

struct HistoryRecord {
  std::int64_t id = 0;
  std::string action;
  std::string date;
  std::string memo;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_type;
  std::optional<std::string> unit;
  std::optional<double> value;
  std::optional<std::string> category_color;
  std::string datetime;
  std::string created_at;
  std::string updated_at;
};
BOOST_DESCRIBE_STRUCT(HistoryRecord, (),
                      (id, action, date, memo, category_id, category_name, category_type, unit, value, category_color,
                       datetime, created_at, updated_at))

struct HistoryResponse {
  bool success = false;
  std::optional<std::vector<HistoryRecord>> records;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(HistoryResponse, (), (success, records, error))

// The default is the state of a user who has not started: false, false, none, none.
struct WorkStatus {
  bool is_working = false;
  bool is_on_break = false;
  std::optional<std::string> last_action;
  std::optional<std::string> last_timestamp;
};
BOOST_DESCRIBE_STRUCT(WorkStatus, (), (is_working, is_on_break, last_action, last_timestamp))

// Strict readers; the failure is the reader's message. Used through shared::json_records::reader::read_as<T>.
std::expected<void, std::string> read_value(const Json& value, RecordResponse& out);
std::expected<void, std::string> read_value(const Json& value, RecordApiResponse& out);
std::expected<void, std::string> read_value(const Json& value, HistoryRecord& out);
std::expected<void, std::string> read_value(const Json& value, HistoryResponse& out);
std::expected<void, std::string> read_value(const Json& value, WorkStatus& out);

// Writers for the page: keys in field order; absent optional fields are left out, except in
// WorkStatus, which writes them as null.
void to_json(Json& j, const RecordResponse& value);
void to_json(Json& j, const RecordApiResponse& value);
void to_json(Json& j, const HistoryRecord& value);
void to_json(Json& j, const HistoryResponse& value);
void to_json(Json& j, const WorkStatus& value);

// Debug forms for log lines: TypeName { field: value, ... }.
std::string debug_string(const RecordResponse& value);
std::string debug_string(const RecordApiResponse& value);
std::string debug_string(const HistoryRecord& value);
std::string debug_string(const HistoryResponse& value);
std::string debug_string(const WorkStatus& value);

}  // namespace veltrin_lib::features::record
