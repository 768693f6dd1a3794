/*
 * Checks debug_form, which renders values as text for logs. Strings come out quoted and escaped,
 * floats always keep a fraction, and optionals read None or Some(...). Lists and records are
 * bracketed, and JSON trees are tagged by kind with keys in sorted order. Output is cut at
 * kMaxDepth and kMaxLength. Deferred forms build their text only when they are formatted.
 */
#include "shared/debug_form.hpp"

#include <gtest/gtest.h>

#include "shared/logging.hpp"
#include "shared/strict_json.hpp"
#include "support/log_capture.hpp"

namespace dbg = veltrin_lib::shared::debug_form;
using veltrin_lib::shared::Json;

TEST(DebugForm, TextEscapesQuotesBackslashesAndControlsAndKeepsPrintables) {
  EXPECT_EQ(dbg::text("朝会 \"A\\B\""), R"("朝会 \"A\\B\"")");
  EXPECT_EQ(dbg::text(std::string("a\nb\rc\td\0e", 9)), R"("a\nb\rc\td\0e")");
  EXPECT_EQ(dbg::text("\x1b[31m\x7f"), R"("\u{1b}[31m\u{7f}")");
  // Line separators and direction overrides would break or disguise a log line.
  EXPECT_EQ(dbg::text("a\u2028b\u202ec"), R"("a\u{2028}b\u{202e}c")");
  // A byte that is not valid UTF-8 becomes the replacement character instead of passing through
  // raw.
  EXPECT_EQ(dbg::text("\xff"), "\"\uFFFD\"");
}

TEST(DebugForm, NumbersUseTheShortestFormAndKeepAFractionForWholeValues) {
  // number prints whole values with ".0", so integer 2 becomes "2.0"; integer prints without a
  // fraction and handles the i64 minimum.
  EXPECT_EQ(dbg::number(2), "2.0");
  EXPECT_EQ(dbg::number(2.5), "2.5");
  EXPECT_EQ(dbg::number(0.1), "0.1");
  EXPECT_EQ(dbg::number(-3), "-3.0");
  EXPECT_EQ(dbg::integer(-9223372036854775807LL - 1), "-9223372036854775808");
}

TEST(DebugForm, OptionalsAndLists) {
  EXPECT_EQ(dbg::of(std::optional<std::string>{}), "None");
  EXPECT_EQ(dbg::of(std::optional<std::string>{"kg"}), R"(Some("kg"))");
  EXPECT_EQ(dbg::of(std::optional<double>{2}), "Some(2.0)");
  EXPECT_EQ(dbg::of(std::optional<std::int64_t>{3}), "Some(3)");
  EXPECT_EQ(dbg::of(std::vector<std::int64_t>{1, 2}), "[1, 2]");
  EXPECT_EQ(dbg::of(std::vector<std::int64_t>{}), "[]");
  EXPECT_EQ(dbg::record("P", {{"a", "1"}, {"b", dbg::of(true)}}), "P { a: 1, b: true }");
}

TEST(DebugForm, JsonValuesWithMembersInKeyOrder) {
  // Keys are ordered bytewise, so "B" comes before "a"; 2.0 keeps its fraction and the u64 maximum
  // prints whole.
  Json value = Json::parse(R"({"b":1,"a":[true,null,"x"],"c":2.0,"B":{},"d":-0.5,"e":18446744073709551615})");
  EXPECT_EQ(dbg::json(value), R"(Object {"B": Object {}, "a": Array [Bool(true), Null, String("x")], "b": Number(1), )"
                              R"("c": Number(2.0), "d": Number(-0.5), "e": Number(18446744073709551615)})");
  EXPECT_EQ(dbg::json(Json::array()), "Array []");
  EXPECT_EQ(dbg::json(Json("改行\n")), R"(String("改行\n"))");
  EXPECT_EQ(dbg::json(Json(false)), "Bool(false)");
}

TEST(DebugForm, JsonFormsAreBoundedInDepthAndLength) {
  Json deep = Json::array();
  Json* innermost = &deep;
  for (std::size_t i = 0; i < 500; ++i) innermost = &innermost->emplace_back(Json::array());
  const auto form = dbg::json(deep);
  std::string expected;
  // kMaxDepth + 1 opening levels are shown before an ellipsis stands for the rest, and each shown
  // level is still closed.
  for (std::size_t i = 0; i <= dbg::kMaxDepth; ++i) expected += "Array [";
  expected += "…";
  for (std::size_t i = 0; i <= dbg::kMaxDepth; ++i) expected += "]";
  EXPECT_EQ(form, expected);

  const std::string long_value(3 * dbg::kMaxLength, 'a');
  // The text keeps kMaxLength characters and puts the ellipsis inside the closing quote.
  EXPECT_EQ(dbg::text(long_value), "\"" + std::string(dbg::kMaxLength, 'a') + "…\"");
  const auto long_text = dbg::json(Json(long_value));
  // The 3 extra bytes allow for the ellipsis, which takes three bytes in UTF-8.
  EXPECT_LE(long_text.size(), dbg::kMaxLength + 3);
  EXPECT_TRUE(long_text.starts_with("String(\"aaa") && long_text.ends_with("a…"))
      << long_text.substr(long_text.size() - 20);
  Json many = Json::array();
  for (int i = 0; i < 100'000; ++i) many.push_back("日本語");
  const auto list = dbg::json(many);
  EXPECT_LE(list.size(), dbg::kMaxLength + 3);
  EXPECT_TRUE(list.ends_with("…")) << list.substr(list.size() - 20);
  // The length cut must fall between characters, never inside a multi-byte one.
  EXPECT_TRUE(veltrin_lib::shared::strict_json::is_valid_utf8(list));
}

TEST(DebugForm, DeferredFormsAreMadeOnlyWhenFormatted) {
  int made = 0;
  auto form = dbg::deferred([&] {
    ++made;
    return std::string("x");
  });
  {
    test_support::LogCapture quiet("info");
    // With capture at info level the debug line is dropped, so the deferred callback must not run.
    veltrin_lib::shared::logging::debug("t", "{}", form);
    EXPECT_TRUE(quiet.lines().empty());
  }
  EXPECT_EQ(made, 0);
  EXPECT_EQ(fmt::format("<{}>", form), "<x>");
  // Formatting runs the callback once, and only then.
  EXPECT_EQ(made, 1);
  Json value = {{"a", 1}};
  EXPECT_EQ(fmt::format("{}", dbg::deferred_json(value)), R"(Object {"a": Number(1)})");
}
