#include "shared/debug_form.hpp"

#include <gtest/gtest.h>

namespace dbg = veltrin_lib::shared::debug_form;
using veltrin_lib::shared::Json;

TEST(DebugForm, TextEscapesQuotesBackslashesAndControlsAndKeepsPrintables) {
  EXPECT_EQ(dbg::text("朝会 \"A\\B\""), R"("朝会 \"A\\B\"")");
  EXPECT_EQ(dbg::text(std::string("a\nb\rc\td\0e", 9)), R"("a\nb\rc\td\0e")");
  EXPECT_EQ(dbg::text("\x1b[31m\x7f"), R"("\u{1b}[31m\u{7f}")");
  // Line separators and direction overrides would break or disguise a log line.
  EXPECT_EQ(dbg::text("a\u2028b\u202ec"), R"("a\u{2028}b\u{202e}c")");
  EXPECT_EQ(dbg::text("\xff"), "\"\uFFFD\"");
}

TEST(DebugForm, NumbersUseTheShortestFormAndKeepAFractionForWholeValues) {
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
  Json value = Json::parse(R"({"b":1,"a":[true,null,"x"],"c":2.0,"B":{},"d":-0.5,"e":18446744073709551615})");
  EXPECT_EQ(dbg::json(value),
            R"(Object {"B": Object {}, "a": Array [Bool(true), Null, String("x")], "b": Number(1), )"
            R"("c": Number(2.0), "d": Number(-0.5), "e": Number(18446744073709551615)})");
  EXPECT_EQ(dbg::json(Json::array()), "Array []");
  EXPECT_EQ(dbg::json(Json("改行\n")), R"(String("改行\n"))");
  EXPECT_EQ(dbg::json(Json(false)), "Bool(false)");
}
