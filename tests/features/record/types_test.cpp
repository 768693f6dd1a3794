/*
 * Checks how the record feature's response types are read from JSON and written back. Table cases
 * parse an answer, read it with reader::read_as and compare either "ok:" plus the re-dumped value
 * or "err:" plus the reader's message. The "ok:" form shows which fields survive, because unknown
 * keys and null or absent optionals drop out on the way back. Separate tests pin the default
 * written form of WorkStatus, the debug_string layout of the responses, and the writing of a
 * non-finite value.
 */
#include "features/record/types.hpp"

#include <gtest/gtest.h>

#include "shared/json_records.hpp"

namespace record = veltrin_lib::features::record;
namespace reader = veltrin_lib::shared::json_records::reader;
using veltrin_lib::shared::Json;

namespace {

// "ok:" and the page's JSON, or "err:" and the reader's message.
template <typename T>
std::string read_and_write(std::string_view answer) {
  // read converts to false on failure and then carries the reader's message in error(). On success
  // *read is the typed value, written back through Json so only the fields the type keeps appear.
  auto read = reader::read_as<T>(Json::parse(answer));
  if (!read) return "err:" + read.error();
  return "ok:" + Json(*read).dump();
}

// A complete record that also carries an id and an unknown "extra" object. Neither appears after
// reading into RecordResponse, and the integer value 2 comes back as 2.0.
constexpr const char* kRecordFull =
    R"({"id":41,"user_id":"u1","user_name":"花子","action":"log","date":"2025-01-31","memo":"朝",)"
    R"("category_id":3,"category_name":"読書","category_type":"one_shot","unit":"頁","value":2,)"
    R"("created_at":"2025-01-31T00:00:00Z","updated_at":"2025-01-31T00:00:01Z","extra":{"x":1}})";

// name becomes the generated test's name, so it must be unique within its suite.
struct Case {
  std::string name;
  std::string answer;
  std::string expected;
};

}  // namespace

class RecordApiResponseReading : public ::testing::TestWithParam<Case> {};

TEST_P(RecordApiResponseReading, ReadsStrictlyAndWritesAbsentFieldsLeftOut) {
  EXPECT_EQ(read_and_write<record::RecordApiResponse>(GetParam().answer), GetParam().expected);
}

// message is required and may not be null, and success must be a real boolean. Null optionals and
// error are left out when written. record may also be a positional array of exactly 12 elements in
// field order, so 11 is refused. category_id must be an integral JSON number within i64: 3.0 is
// refused, and so is 9223372036854775808, which is one past the i64 maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordApiResponseReading,
    ::testing::Values(
        Case{"only_success_and_message", R"({"success":true,"message":"ok"})", R"(ok:{"success":true,"message":"ok"})"},
        Case{"missing_message", R"({"success":true})", "err:missing field `message`"},
        Case{"null_message", R"({"success":true,"message":null})", "err:invalid type: null, expected a string"},
        Case{"success_as_text", R"({"success":"true","message":"m"})",
             R"(err:invalid type: string "true", expected a boolean)"},
        Case{"null_optionals_left_out",
             R"({"success":true,"message":"m","error":null,"record":{"user_id":"u","user_name":"n","action":"in",)"
             R"("date":"d","memo":null,"category_id":null,"category_name":null,"category_type":null,"unit":null,)"
             R"("value":null,"created_at":"c","updated_at":"u2"}})",
             R"(ok:{"success":true,"message":"m","record":{"user_id":"u","user_name":"n","action":"in","date":"d",)"
             R"("created_at":"c","updated_at":"u2"}})"},
        Case{"record_without_id_and_value_as_float",
             R"({"message":"m","success":false,"record":)" + std::string(kRecordFull) + R"(,"error":"E"})",
             R"(ok:{"success":false,"message":"m","record":{"user_id":"u1","user_name":"花子","action":"log",)"
             R"("date":"2025-01-31","memo":"朝","category_id":3,"category_name":"読書","category_type":"one_shot",)"
             R"("unit":"頁","value":2.0,"created_at":"2025-01-31T00:00:00Z","updated_at":"2025-01-31T00:00:01Z"},)"
             R"("error":"E"})"},
        Case{"record_as_array_of_twelve",
             R"({"success":true,"message":"m","record":["u","n","in","d",null,5,null,null,null,1.5,"c","u2"]})",
             R"(ok:{"success":true,"message":"m","record":{"user_id":"u","user_name":"n","action":"in","date":"d",)"
             R"("category_id":5,"value":1.5,"created_at":"c","updated_at":"u2"}})"},
        Case{"record_as_array_of_eleven",
             R"({"success":true,"message":"m","record":["u","n","in","d",null,5,null,null,null,1.5,"c"]})",
             "err:invalid length 11, expected struct RecordResponse with 12 elements"},
        Case{"category_id_with_fraction",
             R"({"success":true,"message":"m","record":{"user_id":"u","user_name":"n","action":"in","date":"d",)"
             R"("category_id":3.0,"created_at":"c","updated_at":"u2"}})",
             "err:invalid type: floating point `3.0`, expected i64"},
        Case{"category_id_out_of_range",
             R"({"success":true,"message":"m","record":{"user_id":"u","user_name":"n","action":"in","date":"d",)"
             R"("category_id":9223372036854775808,"created_at":"c","updated_at":"u2"}})",
             "err:invalid value: integer `9223372036854775808`, expected i64"},
        Case{"record_of_wrong_kind", R"({"success":true,"message":"m","record":"x"})",
             R"(err:invalid type: string "x", expected struct RecordResponse)"},
        Case{"not_an_object", R"(null)", "err:invalid type: null, expected struct RecordApiResponse"}),
    [](const auto& info) { return info.param.name; });

class HistoryResponseReading : public ::testing::TestWithParam<Case> {};

TEST_P(HistoryResponseReading, ReadsStrictlyAndWritesAbsentFieldsLeftOut) {
  EXPECT_EQ(read_and_write<record::HistoryResponse>(GetParam().answer), GetParam().expected);
}

// Only success is required, so records and error may be absent and stay absent on output. Inside a
// record the unknown user_id is dropped, null optionals are omitted, and a missing category_color
// costs only that key. memo must be a present string, and one bad record fails the whole answer
// rather than being skipped. id must be integral, and records must be a sequence, not an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryResponseReading,
    ::testing::Values(
        Case{"empty_list", R"({"success":true,"records":[]})", R"(ok:{"success":true,"records":[]})"},
        Case{"only_success_false", R"({"success":false})", R"(ok:{"success":false})"},
        Case{"missing_success", R"({"records":[]})", "err:missing field `success`"},
        Case{"record_without_color_loses_only_that_key",
             R"({"success":true,"records":[{"id":1,"action":"in","date":"2025-02-01","memo":"","category_id":2,)"
             R"("category_name":"仕事","category_type":"duration","unit":null,"value":null,)"
             R"("datetime":"2025-02-01T09:00:00Z","created_at":"c","updated_at":"u","user_id":"x"}],"error":null})",
             R"(ok:{"success":true,"records":[{"id":1,"action":"in","date":"2025-02-01","memo":"","category_id":2,)"
             R"("category_name":"仕事","category_type":"duration","datetime":"2025-02-01T09:00:00Z",)"
             R"("created_at":"c","updated_at":"u"}]})"},
        Case{"null_memo_fails_the_whole_answer",
             R"({"success":true,"records":[{"id":1,"action":"in","date":"d","memo":"","datetime":"t",)"
             R"("created_at":"c","updated_at":"u"},{"id":2,"action":"out","date":"d","memo":null,)"
             R"("datetime":"t","created_at":"c","updated_at":"u"}]})",
             "err:invalid type: null, expected a string"},
        Case{"absent_memo_fails_the_whole_answer",
             R"({"success":true,"records":[{"id":2,"action":"out","date":"d","datetime":"t","created_at":"c",)"
             R"("updated_at":"u"}]})",
             "err:missing field `memo`"},
        Case{"id_with_fraction",
             R"({"success":true,"records":[{"id":3.0,"action":"out","date":"d","memo":"","datetime":"t",)"
             R"("created_at":"c","updated_at":"u"}]})",
             "err:invalid type: floating point `3.0`, expected i64"},
        Case{"records_of_wrong_kind", R"({"success":true,"records":{}})",
             "err:invalid type: map, expected a sequence"}),
    [](const auto& info) { return info.param.name; });

// Unlike the response types, WorkStatus writes its empty optionals as null, so a default status
// always shows all four keys.
TEST(WorkStatus, DefaultIsWrittenWithAllFourKeys) {
  record::WorkStatus status;
  EXPECT_EQ(Json(status).dump(),
            R"({"is_working":false,"is_on_break":false,"last_action":null,"last_timestamp":null})");
  // The debug form names the type and each field in declaration order, with empty optionals shown
  // as None.
  EXPECT_EQ(debug_string(status),
            "WorkStatus { is_working: false, is_on_break: false, last_action: None, last_timestamp: None }");
}

TEST(WorkStatus, ReadsStrictly) {
  // The unknown "x" is dropped, while last_timestamp stays as an explicit null.
  EXPECT_EQ(read_and_write<record::WorkStatus>(
                R"({"is_working":true,"is_on_break":false,"last_action":"in","last_timestamp":null,"x":1})"),
            R"(ok:{"is_working":true,"is_on_break":false,"last_action":"in","last_timestamp":null})");
  EXPECT_EQ(read_and_write<record::WorkStatus>(R"({"is_on_break":false})"), "err:missing field `is_working`");
  // A four-element array is read positionally in field order, just as RecordResponse accepts its
  // 12-element form.
  EXPECT_EQ(read_and_write<record::WorkStatus>(R"([true,false,null,"t"])"),
            R"(ok:{"is_working":true,"is_on_break":false,"last_action":null,"last_timestamp":"t"})");
}

TEST(RecordApiResponse, DebugFormNamesEveryFieldInOrder) {
  // message contains escaped quotes, so the debug form must escape them again inside its quoted
  // string.
  auto read = reader::read_as<record::RecordApiResponse>(
      Json::parse(R"({"success":true,"message":"記録\"済\"","record":)" + std::string(kRecordFull) + "}"));
  ASSERT_TRUE(read) << read.error();
  // Present optionals are wrapped in Some(...), value prints as 2.0 although the JSON held 2, and
  // the absent error shows as None.
  EXPECT_EQ(debug_string(*read),
            R"(RecordApiResponse { success: true, message: "記録\"済\"", record: Some(RecordResponse { )"
            R"(user_id: "u1", user_name: "花子", action: "log", date: "2025-01-31", memo: Some("朝"), )"
            R"(category_id: Some(3), category_name: Some("読書"), category_type: Some("one_shot"), unit: Some("頁"), )"
            R"(value: Some(2.0), created_at: "2025-01-31T00:00:00Z", updated_at: "2025-01-31T00:00:01Z" }), )"
            R"(error: None })");
}

TEST(HistoryResponse, DebugFormListsRecords) {
  record::HistoryResponse response;
  response.success = true;
  // A single default HistoryRecord shows its zero id, its empty strings and its None optionals in
  // field order.
  response.records = std::vector<record::HistoryRecord>{record::HistoryRecord{}};
  EXPECT_EQ(debug_string(response),
            R"(HistoryResponse { success: true, records: Some([HistoryRecord { id: 0, action: "", date: "", )"
            R"(memo: "", category_id: None, category_name: None, category_type: None, unit: None, value: None, )"
            R"(category_color: None, datetime: "", created_at: "", updated_at: "" }]), error: None })");
}

TEST(RecordWriting, NonFiniteValueIsWrittenAsNull) {
  record::RecordResponse r;
  // JSON has no form for infinity, so writing must fall back to null rather than emitting an
  // invalid number.
  r.value = std::numeric_limits<double>::infinity();
  EXPECT_NE(Json(r).dump().find(R"("value":null)"), std::string::npos);
}
