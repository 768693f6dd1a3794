/*
 * Tests the depth limit on JSON parsing. parse_bounded refuses text that nests deeper than
 * kMaxJsonDepth and reports it as a Json::parse_error giving line and column. strict_json::parse
 * reports the same limit as a plain message, and nests_deeper_than measures values that were built
 * in code. parse_error_of turns a thrown parse error into its message, and returns empty when
 * parsing succeeds.
 */
#include "shared/json.hpp"

#include <gtest/gtest.h>

#include "shared/strict_json.hpp"
#include "support/hostile_input.hpp"

namespace {
using test_support::nested_arrays;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::kMaxJsonDepth;
using veltrin_lib::shared::nests_deeper_than;
using veltrin_lib::shared::parse_bounded;

std::string parse_error_of(std::string_view text) {
  try {
    parse_bounded(text);
  } catch (const Json::parse_error& e) {
    // The full what() text is returned, including the exception's id prefix, which
    // AcceptsTheLimitAndRefusesOneLevelMore compares exactly.
    return e.what();
  }
  return "";
}

TEST(BoundedParse, AcceptsTheLimitAndRefusesOneLevelMore) {
  // Exactly kMaxJsonDepth levels parse and dump back unchanged. One level more fails at column
  // 513, where the 513th '[' stands.
  EXPECT_EQ(parse_bounded(nested_arrays(kMaxJsonDepth)).dump(), nested_arrays(kMaxJsonDepth));
  EXPECT_EQ(parse_error_of(nested_arrays(kMaxJsonDepth + 1)),
            "[json.exception.parse_error.101] parse error at line 1, column 513: syntax error while parsing value - "
            "nesting deeper than 512 levels");
  // With a null second argument and false as the third, the over-deep input yields a discarded
  // value instead of throwing.
  EXPECT_TRUE(parse_bounded(nested_arrays(kMaxJsonDepth + 1), nullptr, false).is_discarded());
}

TEST(BoundedParse, CountsOnlyBracketsOutsideStringsAndNamesTheLine) {
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  };
  // Brackets inside a string literal must not count toward the depth. The escaped quote in the
  // middle must not end the string either, or the 1000 '{' after it would be counted.
  const std::string deep_text = "\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"";
  const Case cases[] = {
      {"[" + deep_text + "]", ""},
      {"{\"a\":\n" + std::string(600, '{'), "parse error at line 2, column 512: "},
      {std::string(300, '[') + std::string(300, '{'), "parse error at line 1, column 513: "},
      // Closing brackets lower the depth again: many shallow siblings are fine.
      {"[" + std::string(2000, ' ') +
           [] {
             std::string s;
             // A thousand 400-deep siblings inside one array reach at most 401 levels, because
             // each sibling's closing brackets bring the depth back down.
             for (int i = 0; i < 1000; ++i) s += (i ? "," : "") + nested_arrays(400);
             return s;
           }() +
           "]",
       ""},
  };
  for (const auto& c : cases) {
    auto error = parse_error_of(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.text.substr(0, 40);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(BoundedParse, StrictReaderGivesTheDepthAsAnyOtherReaderMessage) {
  namespace strict_json = veltrin_lib::shared::strict_json;
  auto parsed =
      strict_json::parse(test_support::object_with_deep_member(R"("id":"u")", "x", test_support::kHostileDepth));
  ASSERT_FALSE(parsed);
  // The message has no exception id prefix, but otherwise keeps the parser's wording, position and
  // reason.
  EXPECT_EQ(parsed.error(),
            "parse error at line 1, column 526: syntax error while parsing value - nesting deeper than 512 levels");
}

TEST(BoundedParse, BuiltValuesAreMeasuredWithoutRecursion) {
  Json deep = Json::array();
  Json* innermost = &deep;
  // deep starts at one level, and the loop adds kMaxJsonDepth − 1 nested arrays, for exactly
  // kMaxJsonDepth levels in total.
  for (std::size_t i = 1; i < kMaxJsonDepth; ++i) innermost = &innermost->emplace_back(Json::array());
  EXPECT_FALSE(nests_deeper_than(deep, kMaxJsonDepth));
  // The object inside the innermost array adds one more level, which takes the value over the
  // limit.
  innermost->emplace_back(Json::object({{"k", 1}}));
  EXPECT_TRUE(nests_deeper_than(deep, kMaxJsonDepth));
  EXPECT_FALSE(nests_deeper_than(Json(5), 0));
  // A scalar counts as depth 0, while even an empty object counts as one level.
  EXPECT_TRUE(nests_deeper_than(Json::object(), 0));
}

}  // namespace
