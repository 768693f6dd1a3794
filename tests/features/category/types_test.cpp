/*
 * Checks that CategoryResponse is read strictly from JSON and written back with every absent
 * optional member as null, and checks its debug text. Each table case goes through read_and_write,
 * which reads with json_records::reader::read_as. On success it dumps the re-serialised value
 * behind "ok:", and on failure it returns the reader's error behind "err:", so one string
 * comparison covers both outcomes.
 */
#include "features/category/types.hpp"

#include <gtest/gtest.h>

#include "shared/json_records.hpp"

namespace category = veltrin_lib::features::category;
using veltrin_lib::shared::Json;

namespace {

// The "ok:" and "err:" prefixes keep a successful read and a rejection from ever comparing equal,
// even if their texts match. The written form goes through Json(*read), so each expected string
// also fixes member order and how nulls are written.
std::string read_and_write(std::string_view answer) {
  auto read = veltrin_lib::shared::json_records::reader::read_as<category::CategoryResponse>(Json::parse(answer));
  if (!read) return "err:" + read.error();
  return "ok:" + Json(*read).dump();
}

// One row of the table: name becomes the gtest parameter name, answer is the raw JSON fed to the
// reader, and expected is the full ok:/err: string.
struct Case {
  std::string name;
  std::string answer;
  std::string expected;
};

}  // namespace

class CategoryResponseReading : public ::testing::TestWithParam<Case> {};

TEST_P(CategoryResponseReading, ReadsStrictlyAndWritesAbsentFieldsAsNull) {
  EXPECT_EQ(read_and_write(GetParam().answer), GetParam().expected);
}

// These cases show the reader's rules. Unknown members such as "extra" are dropped and missing
// optional members come back as null. Free text like "whatever" and a negative sort_order pass
// through unchecked, and a missing success is refused. Integers must be real integers, so "2" and
// 3.0 are refused, and user_id must be text. A category may also arrive as an array of nine values
// in declared field order.
INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryResponseReading,
    ::testing::Values(
        Case{"only_success", R"({"success":true})",
             R"(ok:{"success":true,"category":null,"categories":null,"message":null,"error":null})"},
        Case{"category_without_colour_and_unit",
             R"({"success":true,"category":{"id":4,"user_id":"u","name":"仕事","sort_order":0,)"
             R"("category_type":"duration","created_at":"c","updated_at":"u2","extra":true}})",
             R"(ok:{"success":true,"category":{"id":4,"user_id":"u","name":"仕事","color":null,"sort_order":0,)"
             R"("category_type":"duration","unit":null,"created_at":"c","updated_at":"u2"},"categories":null,)"
             R"("message":null,"error":null})"},
        Case{"list_with_values_passed_through",
             R"({"categories":[{"id":1,"user_id":"u","name":"水","color":"#00aaff","sort_order":-2,)"
             R"("category_type":"whatever","unit":"杯","created_at":"c","updated_at":"u2"}],"success":false,)"
             R"("message":"m"})",
             R"(ok:{"success":false,"category":null,"categories":[{"id":1,"user_id":"u","name":"水",)"
             R"("color":"#00aaff","sort_order":-2,"category_type":"whatever","unit":"杯","created_at":"c",)"
             R"("updated_at":"u2"}],"message":"m","error":null})"},
        Case{"empty_list", R"({"success":true,"categories":[]})",
             R"(ok:{"success":true,"category":null,"categories":[],"message":null,"error":null})"},
        Case{"missing_success", R"({})", "err:missing field `success`"},
        Case{"sort_order_as_text",
             R"({"success":true,"category":{"id":4,"user_id":"u","name":"n","sort_order":"2",)"
             R"("category_type":"duration","created_at":"c","updated_at":"u2"}})",
             R"(err:invalid type: string "2", expected i64)"},
        Case{"id_with_fraction",
             R"({"success":true,"categories":[{"id":3.0,"user_id":"u","name":"n","sort_order":1,)"
             R"("category_type":"duration","created_at":"c","updated_at":"u2"}]})",
             "err:invalid type: floating point `3.0`, expected i64"},
        Case{"numeric_user_id", R"({"success":true,"category":{"id":1,"user_id":7}})",
             "err:invalid type: integer `7`, expected a string"},
        Case{"category_as_array_of_nine", R"({"success":true,"category":[1,"u","n",null,2,"one_shot",null,"c","u2"]})",
             R"(ok:{"success":true,"category":{"id":1,"user_id":"u","name":"n","color":null,"sort_order":2,)"
             R"("category_type":"one_shot","unit":null,"created_at":"c","updated_at":"u2"},"categories":null,)"
             R"("message":null,"error":null})"}),
    [](const auto& info) { return info.param.name; });

// Optional members print as Some(...) or None and strings are quoted. An empty vector prints as
// Some([]), and the never-set created_at and updated_at print as empty strings.
TEST(CategoryResponse, DebugForm) {
  category::CategoryResponse response;
  response.success = true;
  category::Category c;
  c.id = 2;
  c.user_id = "u";
  c.name = "読書";
  c.color = "#ff0000";
  c.sort_order = 1;
  c.category_type = "one_shot";
  response.category = c;
  response.categories = std::vector<category::Category>{};
  EXPECT_EQ(debug_string(response),
            R"(CategoryResponse { success: true, category: Some(Category { id: 2, user_id: "u", name: "読書", )"
            R"(color: Some("#ff0000"), sort_order: 1, category_type: "one_shot", unit: None, created_at: "", )"
            R"(updated_at: "" }), categories: Some([]), message: None, error: None })");
}
