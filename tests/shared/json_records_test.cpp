/*
 * Checks the reader, writer and debug form that work over structs described with
 * BOOST_DESCRIBE_STRUCT. Sample holds an integer, optionals, time points, a vector of the nested
 * Inner and a bool, and each member is written in the order the description lists. The
 * records_fixture functions connect Inner to the generic code: read_value to the reader, to_json
 * to the writer and debug_string to the debug form. The tests cover how absent optionals are
 * written, UTC time text, the reader's error messages and the debug text.
 */
#include "shared/json_records.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/describe/class.hpp>

#include "shared/debug_form.hpp"

namespace records_fixture {

using veltrin_lib::shared::Json;

struct Inner {
  std::string name;
};
// The description's member list fixes the order in which the writer emits fields and the debug
// form lists them.
BOOST_DESCRIBE_STRUCT(Inner, (), (name))

struct Sample {
  std::int64_t id = 0;
  std::optional<std::string> note;
  std::chrono::system_clock::time_point at;
  std::optional<std::chrono::system_clock::time_point> until;
  std::vector<Inner> items;
  bool done = false;
};
// The members are listed in declaration order, which is the order the expected JSON in
// WriterKeepsOrderAndTheAbsentPolicy follows.
BOOST_DESCRIBE_STRUCT(Sample, (), (id, note, at, until, items, done))

std::expected<void, std::string> read_value(const Json& value, Inner& out) {
  return veltrin_lib::shared::json_records::reader::read_members(value, "Inner", out);
}
void to_json(Json& j, const Inner& v) { veltrin_lib::shared::json_records::writer::write_members(j, v); }
std::string debug_string(const Inner& v) { return veltrin_lib::shared::debug_form::described("Inner", v); }

}  // namespace records_fixture

namespace {

using namespace std::chrono_literals;
using records_fixture::Json;
using records_fixture::Sample;
namespace writer = veltrin_lib::shared::json_records::writer;
namespace reader = veltrin_lib::shared::json_records::reader;

// Midnight UTC on 2025-06-01, as a day-precision time point.
const std::chrono::sys_days kDay = std::chrono::year{2025} / 6 / 1;

Sample sample() {
  Sample s;
  s.id = 7;
  s.at = kDay + 12h + 250ms;
  s.items = {{"a"}, {"b"}};
  return s;
}

TEST(DescribedRecords, WriterKeepsOrderAndTheAbsentPolicy) {
  Json null_form;
  writer::write_members(null_form, sample());
  // By default, absent optionals are written as null and keep their position in the order.
  EXPECT_EQ(null_form.dump(),
            R"({"id":7,"note":null,"at":"2025-06-01T12:00:00.250Z","until":null,"items":[{"name":"a"},{"name":"b"}],)"
            R"("done":false})");

  Sample full = sample();
  full.note = "x";
  full.until = kDay;
  Json omitted_form;
  // This first Omitted write uses sample(), not full, so note and until are dropped entirely.
  writer::write_members<writer::Absent::Omitted>(omitted_form, sample());
  EXPECT_EQ(omitted_form.dump(),
            R"({"id":7,"at":"2025-06-01T12:00:00.250Z","items":[{"name":"a"},{"name":"b"}],"done":false})");
  // Rewriting the same Json with full shows that present optionals are kept under the Omitted
  // policy. A whole-day until is written without a fraction.
  writer::write_members<writer::Absent::Omitted>(omitted_form, full);
  EXPECT_EQ(omitted_form["note"], "x");
  EXPECT_EQ(omitted_form["until"], "2025-06-01T00:00:00Z");
}

TEST(DescribedRecords, UtcTextCarriesOnlyTheFractionThereIs) {
  // 250 ms is written with three digits and 1 µs with six. Whole seconds get no fraction at all.
  EXPECT_EQ(writer::utc_text(kDay + 12h + 5min + 1s + 250ms), "2025-06-01T12:05:01.250Z");
  EXPECT_EQ(writer::utc_text(kDay), "2025-06-01T00:00:00Z");
  EXPECT_EQ(writer::utc_text(kDay + 1us), "2025-06-01T00:00:00.000001Z");
}

TEST(DescribedRecords, ReaderRequiresEveryMemberThatIsNotOptional) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"name":"a"})", ""},
      {R"(["a"])", ""},
      {R"({})", "missing field `name`"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string"},
      {R"(["a","b"])", "invalid length 2, expected struct Inner with 1 elements"},
  };
  for (const auto& c : cases) {
    records_fixture::Inner inner;
    auto read = records_fixture::read_value(Json::parse(c.text), inner);
    EXPECT_EQ(read ? std::string() : read.error(), c.error) << c.text;
    if (read) {
      EXPECT_EQ(inner.name, "a");
    }
  }
}

TEST(DescribedRecords, DebugFormListsMembersInOrder) {
  records_fixture::Inner inner{"q\""};
  // Strings are shown quoted, and an embedded quote is escaped with a backslash.
  EXPECT_EQ(records_fixture::debug_string(inner), R"(Inner { name: "q\"" })");
  std::vector<records_fixture::Inner> items = {{"a"}};
  EXPECT_EQ(veltrin_lib::shared::debug_form::of(items), R"([Inner { name: "a" }])");
}

}  // namespace
