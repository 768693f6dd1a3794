#include "features/record/types.hpp"

#include "shared/debug_form.hpp"
#include "shared/json_records.hpp"

namespace veltrin_lib::features::record {

namespace dbg = shared::debug_form;
namespace reader = shared::json_records::reader;
namespace writer = shared::json_records::writer;
using reader::optional;
using reader::required;
using writer::put_if_present;
using writer::put_or_null;

std::expected<void, std::string> read_value(const Json& value, RecordResponse& out) {
  const reader::Field fields[] = {
      required("user_id", out.user_id),
      required("user_name", out.user_name),
      required("action", out.action),
      required("date", out.date),
      optional("memo", out.memo),
      optional("category_id", out.category_id),
      optional("category_name", out.category_name),
      optional("category_type", out.category_type),
      optional("unit", out.unit),
      optional("value", out.value),
      required("created_at", out.created_at),
      required("updated_at", out.updated_at),
  };
  return reader::read_record(value, "RecordResponse", fields);
}

std::expected<void, std::string> read_value(const Json& value, RecordApiResponse& out) {
  const reader::Field fields[] = {
      required("success", out.success),
      required("message", out.message),
      optional("record", out.record),
      optional("error", out.error),
  };
  return reader::read_record(value, "RecordApiResponse", fields);
}

std::expected<void, std::string> read_value(const Json& value, HistoryRecord& out) {
  const reader::Field fields[] = {
      required("id", out.id),
      required("action", out.action),
      required("date", out.date),
      required("memo", out.memo),
      optional("category_id", out.category_id),
      optional("category_name", out.category_name),
      optional("category_type", out.category_type),
      optional("unit", out.unit),
      optional("value", out.value),
      optional("category_color", out.category_color),
      required("datetime", out.datetime),
      required("created_at", out.created_at),
      required("updated_at", out.updated_at),
  };
  return reader::read_record(value, "HistoryRecord", fields);
}

std::expected<void, std::string> read_value(const Json& value, HistoryResponse& out) {
  const reader::Field fields[] = {
      required("success", out.success),
      optional("records", out.records),
      optional("error", out.error),
  };
  return reader::read_record(value, "HistoryResponse", fields);
}

std::expected<void, std::string> read_value(const Json& value, WorkStatus& out) {
  const reader::Field fields[] = {
      required("is_working", out.is_working),
      required("is_on_break", out.is_on_break),
      optional("last_action", out.last_action),
      optional("last_timestamp", out.last_timestamp),
  };
  return reader::read_record(value, "WorkStatus", fields);
}

void to_json(Json& j, const RecordResponse& v) {
  j = Json::object();
  j["user_id"] = v.user_id;
  j["user_name"] = v.user_name;
  j["action"] = v.action;
  j["date"] = v.date;
  put_if_present(j, "memo", v.memo);
  put_if_present(j, "category_id", v.category_id);
  put_if_present(j, "category_name", v.category_name);
  put_if_present(j, "category_type", v.category_type);
  put_if_present(j, "unit", v.unit);
  put_if_present(j, "value", v.value);
  j["created_at"] = v.created_at;
  j["updated_at"] = v.updated_at;
}

void to_json(Json& j, const RecordApiResponse& v) {
  j = Json::object();
  j["success"] = v.success;
  j["message"] = v.message;
  put_if_present(j, "record", v.record);
  put_if_present(j, "error", v.error);
}

void to_json(Json& j, const HistoryRecord& v) {
  j = Json::object();
  j["id"] = v.id;
  j["action"] = v.action;
  j["date"] = v.date;
  j["memo"] = v.memo;
  put_if_present(j, "category_id", v.category_id);
  put_if_present(j, "category_name", v.category_name);
  put_if_present(j, "category_type", v.category_type);
  put_if_present(j, "unit", v.unit);
  put_if_present(j, "value", v.value);
  put_if_present(j, "category_color", v.category_color);
  j["datetime"] = v.datetime;
  j["created_at"] = v.created_at;
  j["updated_at"] = v.updated_at;
}

void to_json(Json& j, const HistoryResponse& v) {
  j = Json::object();
  j["success"] = v.success;
  put_if_present(j, "records", v.records);
  put_if_present(j, "error", v.error);
}

void to_json(Json& j, const WorkStatus& v) {
  j = Json::object();
  j["is_working"] = v.is_working;
  j["is_on_break"] = v.is_on_break;
  put_or_null(j, "last_action", v.last_action);
  put_or_null(j, "last_timestamp", v.last_timestamp);
}

std::string debug_string(const RecordResponse& v) {
  return dbg::record("RecordResponse", {
                                           {"user_id", dbg::of(v.user_id)},
                                           {"user_name", dbg::of(v.user_name)},
                                           {"action", dbg::of(v.action)},
                                           {"date", dbg::of(v.date)},
                                           {"memo", dbg::of(v.memo)},
                                           {"category_id", dbg::of(v.category_id)},
                                           {"category_name", dbg::of(v.category_name)},
                                           {"category_type", dbg::of(v.category_type)},
                                           {"unit", dbg::of(v.unit)},
                                           {"value", dbg::of(v.value)},
                                           {"created_at", dbg::of(v.created_at)},
                                           {"updated_at", dbg::of(v.updated_at)},
                                       });
}

std::string debug_string(const RecordApiResponse& v) {
  return dbg::record("RecordApiResponse", {
                                              {"success", dbg::of(v.success)},
                                              {"message", dbg::of(v.message)},
                                              {"record", dbg::of(v.record)},
                                              {"error", dbg::of(v.error)},
                                          });
}

std::string debug_string(const HistoryRecord& v) {
  return dbg::record("HistoryRecord", {
                                          {"id", dbg::of(v.id)},
                                          {"action", dbg::of(v.action)},
                                          {"date", dbg::of(v.date)},
                                          {"memo", dbg::of(v.memo)},
                                          {"category_id", dbg::of(v.category_id)},
                                          {"category_name", dbg::of(v.category_name)},
                                          {"category_type", dbg::of(v.category_type)},
                                          {"unit", dbg::of(v.unit)},
                                          {"value", dbg::of(v.value)},
                                          {"category_color", dbg::of(v.category_color)},
                                          {"datetime", dbg::of(v.datetime)},
                                          {"created_at", dbg::of(v.created_at)},
                                          {"updated_at", dbg::of(v.updated_at)},
                                      });
}

std::string debug_string(const HistoryResponse& v) {
  return dbg::record("HistoryResponse", {
                                            {"success", dbg::of(v.success)},
                                            {"records", dbg::of(v.records)},
                                            {"error", dbg::of(v.error)},
                                        });
}

std::string debug_string(const WorkStatus& v) {
  return dbg::record("WorkStatus", {
                                       {"is_working", dbg::of(v.is_working)},
                                       {"is_on_break", dbg::of(v.is_on_break)},
                                       {"last_action", dbg::of(v.last_action)},
                                       {"last_timestamp", dbg::of(v.last_timestamp)},
                                   });
}

}  // namespace veltrin_lib::features::record
