/*
 * Checks Args, which reads named arguments for one command out of a Payload holding either JSON or
 * raw bytes. Each accessor returns a value or a rejection framed with the key and the command
 * name. The cases cover absent, null and empty optionals, integer ranges and type mismatches, and
 * byte payloads. They also cover object arguments given either as a map or as a positional array,
 * a nesting limit, and odd values that must never throw.
 */
#include "shared/command_args.hpp"

#include <gtest/gtest.h>

using veltrin_lib::shared::Json;
using veltrin_lib::shared::ipc::Args;
using veltrin_lib::shared::ipc::Payload;
using veltrin_lib::shared::ipc::RawBytes;

namespace {
// Parses the text as JSON, so every case text has to be valid JSON.
Payload obj(std::string_view text) { return Json::parse(text); }

// Builds the full rejection the accessors are expected to return: key, command, then the detail
// from the underlying read.
std::string frame(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}
}  // namespace

TEST(CommandArgs, OptionalTextAbsentNullAndEmpty) {
  // Absent and null both give nullopt; only an empty string gives a present, empty value, and none
  // of the three is a rejection.
  for (auto [text, expected] : std::vector<std::pair<const char*, std::optional<std::string>>>{
           {R"({})", std::nullopt}, {R"({"memo":null})", std::nullopt}, {R"({"memo":""})", ""}}) {
    auto payload = obj(text);
    auto memo = Args("record", payload).optional_text("memo");
    ASSERT_TRUE(memo) << text;
    EXPECT_EQ(*memo, expected) << text;
  }
}

TEST(CommandArgs, KindsAndRanges) {
  struct Case {
    const char* args;
    std::function<std::expected<std::string, std::string>(const Args&)> read;
    std::string expected;  // "ok:<value>" or the whole rejection
  };
  // Flattens any accessor result into one string. An error passes through. An optional value
  // becomes "ok:none" or "ok:" plus the value. A plain value becomes "ok:" plus the value. The
  // requires check picks the branch at compile time by whether the value has has_value.
  auto show = [](auto r) -> std::expected<std::string, std::string> {
    if (!r) return std::unexpected(r.error());
    if constexpr (requires { r->has_value(); }) {
      if (!r->has_value()) return std::string("ok:none");
      return "ok:" + fmt::format("{}", **r);
    } else {
      return "ok:" + fmt::format("{}", *r);
    }
  };
  // The range edges are exact. 2147483648 is one past the i32 maximum and is refused, while
  // -2147483648 is taken. 9223372036854775808 is one past the i64 maximum. Whole floats such as
  // 7.0 are refused as the wrong type rather than converted. An array payload such as [7] reads as
  // a missing key.
  const std::vector<Case> cases = {
      {R"({"value":5})", [&](const Args& a) { return show(a.optional_number("value")); }, "ok:5"},
      {R"({"value":2.5})", [&](const Args& a) { return show(a.optional_number("value")); }, "ok:2.5"},
      {R"({"value":"5"})", [&](const Args& a) { return show(a.optional_number("value")); },
       frame("value", "record", R"(invalid type: string "5", expected f64)")},
      {R"({"year":2147483648})", [&](const Args& a) { return show(a.i32("year")); },
       frame("year", "record", "invalid value: integer `2147483648`, expected i32")},
      {R"({"year":-2147483648})", [&](const Args& a) { return show(a.i32("year")); }, "ok:-2147483648"},
      {R"({"month":7.0})", [&](const Args& a) { return show(a.i32("month")); },
       frame("month", "record", "invalid type: floating point `7.0`, expected i32")},
      {R"({"month":null})", [&](const Args& a) { return show(a.i32("month")); },
       frame("month", "record", "invalid type: null, expected i32")},
      {R"({})", [&](const Args& a) { return show(a.i64("categoryId")); },
       frame("categoryId", "record", "command record missing required key categoryId")},
      {R"({"id":9223372036854775807})", [&](const Args& a) { return show(a.i64("id")); }, "ok:9223372036854775807"},
      {R"({"id":9223372036854775808})", [&](const Args& a) { return show(a.i64("id")); },
       frame("id", "record", "invalid value: integer `9223372036854775808`, expected i64")},
      {R"({"id":1e300})", [&](const Args& a) { return show(a.i64("id")); },
       frame("id", "record", "invalid type: floating point `1e+300`, expected i64")},
      {R"({"statusCode":70000})", [&](const Args& a) { return show(a.optional_u16("statusCode")); },
       frame("statusCode", "record", "invalid value: integer `70000`, expected u16")},
      {R"({"statusCode":-1})", [&](const Args& a) { return show(a.optional_u16("statusCode")); },
       frame("statusCode", "record", "invalid value: integer `-1`, expected u16")},
      {R"({"statusCode":null})", [&](const Args& a) { return show(a.optional_u16("statusCode")); }, "ok:none"},
      {R"({"statusCode":65535})", [&](const Args& a) { return show(a.optional_u16("statusCode")); }, "ok:65535"},
      {R"({"categoryId":null})", [&](const Args& a) { return show(a.optional_i64("categoryId")); }, "ok:none"},
      {R"({"action":true})", [&](const Args& a) { return show(a.text("action")); },
       frame("action", "record", "invalid type: boolean `true`, expected a string")},
      {R"({"action":[1]})", [&](const Args& a) { return show(a.text("action")); },
       frame("action", "record", "invalid type: sequence, expected a string")},
      {R"({"memo":{}})", [&](const Args& a) { return show(a.optional_text("memo")); },
       frame("memo", "record", "invalid type: map, expected a string")},
      {R"([7])", [&](const Args& a) { return show(a.i64("id")); },
       frame("id", "record", "command record missing required key id")},
  };
  for (const auto& c : cases) {
    Payload payload = Json::parse(c.args);
    auto got = c.read(Args("record", payload));
    // Whichever side the result lands on, it is compared with the single expected string.
    EXPECT_EQ(got ? *got : got.error(), c.expected) << c.args;
  }
}

TEST(CommandArgs, RawBytesPayload) {
  // A bytes payload has no keys, so any keyed read is rejected with a message naming the bytes
  // payload.
  Payload payload = RawBytes{"\x01\x02"};
  auto got = Args("delete_record", payload).i64("id");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            frame("id", "delete_record",
                  "command delete_record expected a value for key id but the IPC call used a bytes payload"));
}

TEST(CommandArgs, ObjectArgumentFromObjectOrArray) {
  struct Point {
    std::string a;
    std::int64_t b;
  };
  // Builds a Point from a JSON object and reports the first missing field, in the form the framed
  // rejection expects.
  std::function<std::expected<Point, std::string>(const Json&)> reader =
      [](const Json& j) -> std::expected<Point, std::string> {
    if (!j.contains("a")) return std::unexpected(std::string("missing field `a`"));
    if (!j.contains("b")) return std::unexpected(std::string("missing field `b`"));
    return Point{j["a"].get<std::string>(), j["b"].get<std::int64_t>()};
  };
  Payload as_object = Json::parse(R"({"config":{"b":2,"a":"x"}})");
  // The names list also gives the positional order, so ["y",3] below maps to a="y" and b=3.
  auto p = Args("set_user_config", as_object).object<Point>("config", {"a", "b"}, reader);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->a, "x");
  Payload as_array = Json::parse(R"({"config":["y",3]})");
  auto q = Args("set_user_config", as_array).object<Point>("config", {"a", "b"}, reader);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->b, 3);
  Payload missing = Json::parse(R"({"config":{"a":"x"}})");
  auto r = Args("set_user_config", missing).object<Point>("config", {"a", "b"}, reader);
  // An error from the reader is wrapped in the same key-and-command frame as other rejections.
  EXPECT_EQ(r.error(), frame("config", "set_user_config", "missing field `b`"));
  Payload text = Json::parse(R"({"config":"x"})");
  auto s = Args("set_user_config", text).object<Point>("config", {"a", "b"}, reader);
  // A value that is neither an object nor an array is refused before the reader runs.
  EXPECT_EQ(s.error(), frame("config", "set_user_config", R"(invalid type: string "x", expected a map)"));
  // Arguments deeper than any page sends are refused before anything copies them.
  Json deep = Json::object();
  Json* innermost = &deep;
  // Each pass nests one more object under "a", giving 601 levels counting the outer one, past the
  // 512 limit.
  for (int i = 0; i < 600; ++i) innermost = &((*innermost)["a"] = Json::object());
  Payload too_deep = Json{{"config", deep}};
  auto t = Args("set_user_config", too_deep).object<Point>("config", {"a", "b"}, reader);
  EXPECT_EQ(t.error(), frame("config", "set_user_config", "nesting deeper than 512 levels"));
}

TEST(CommandArgs, OddValuesNeverThrow) {
  // Builds 5000 nested arrays as text; along with a string of raw bytes, a number near the largest
  // double and negative zero, these are the odd values tried.
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  std::vector<Json> values = {Json::parse(deep), Json(std::string("\xff\xfe")), Json(1e308), Json(-0.0)};
  for (const auto& v : values) {
    Payload payload = Json{{"k", v}};
    Args args("record", payload);
    // Each accessor may reject these values but must return that rejection rather than throw.
    EXPECT_NO_THROW({
      (void)args.text("k");
      (void)args.optional_text("k");
      (void)args.i64("k");
      (void)args.i32("k");
      (void)args.optional_number("k");
      (void)args.optional_u16("k");
    });
  }
}
