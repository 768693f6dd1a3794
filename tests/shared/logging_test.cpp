/*
 * Checks the logging module: filters built from a variable's text or from directives, the exact
 * bytes of a log line with and without ANSI colours, the NO_COLOR setting, and that concurrent log
 * calls never interleave inside a line. at() builds a fixed instant so timestamps can be compared
 * exactly, and LogCapture collects what is emitted through a given filter.
 */
#include "shared/logging.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace logging = veltrin_lib::shared::logging;
using logging::Level;

namespace {
std::chrono::system_clock::time_point at(int micros_of_second) {
  using namespace std::chrono;
  // 2025-04-09T07:05:03 UTC plus the given microseconds.
  return sys_days{year{2025} / 4 / 9} + hours{7} + minutes{5} + seconds{3} + microseconds{micros_of_second};
}
}  // namespace

TEST(LogFilter, VariableValues) {
  struct Case {
    const char* value;  // nullptr: unset
    std::vector<std::pair<Level, bool>> expect;
  };
  // Unset means info and above. Names are matched without regard to case. An unparsable part in
  // "debug,nonsense" or "warn,bogus=loud" makes the whole value fall back to the unset default, so
  // the cases expect info on and debug off. An empty string, unlike an unset variable, turns every
  // level off, including error.
  const std::vector<Case> cases = {
      {nullptr,
       {{Level::Trace, false}, {Level::Debug, false}, {Level::Info, true}, {Level::Warn, true}, {Level::Error, true}}},
      {"debug", {{Level::Trace, false}, {Level::Debug, true}, {Level::Info, true}}},
      {"DEBUG", {{Level::Debug, true}}},
      {"debug,nonsense", {{Level::Debug, false}, {Level::Info, true}}},
      {"warn,bogus=loud", {{Level::Warn, true}, {Level::Info, true}, {Level::Debug, false}}},
      {"", {{Level::Error, false}, {Level::Info, false}}},
      {"off", {{Level::Error, false}}},
      {"error", {{Level::Warn, false}, {Level::Error, true}}},
  };
  for (const auto& c : cases) {
    auto filter = logging::filter_from_variable(c.value);
    for (auto [level, on] : c.expect) {
      EXPECT_EQ(filter.enabled("veltrin_lib::shared::api_client", level), on)
          << (c.value ? c.value : "(unset)") << " level " << static_cast<int>(level);
    }
  }
}

TEST(LogFilter, TargetDirectivesMatchByPrefixAndMostSpecificWins) {
  // Directives match targets by prefix, and the longest matching prefix wins. features=debug turns
  // on debug for features::record::commands, updater=off silences even errors, and other targets
  // fall to warn.
  auto filter = *logging::parse_filter("warn,veltrin_lib::features=debug,veltrin_lib::features::updater=off");
  EXPECT_TRUE(filter.enabled("veltrin_lib::features::record::commands", Level::Debug));
  EXPECT_FALSE(filter.enabled("veltrin_lib::features::updater", Level::Error));
  EXPECT_FALSE(filter.enabled("veltrin_lib::shared::api_client", Level::Info));
  EXPECT_TRUE(filter.enabled("veltrin_lib::shared::api_client", Level::Warn));
  // max_level is the most verbose level any directive allows, here debug from the features
  // directive.
  EXPECT_EQ(filter.max_level(), Level::Debug);

  auto only_target = *logging::parse_filter("veltrin_lib=info");
  EXPECT_TRUE(only_target.enabled("veltrin_lib", Level::Info));
  // Without a bare default directive, a target that matches no prefix is off at every level.
  EXPECT_FALSE(only_target.enabled("WebKit", Level::Error));
}

TEST(LogLine, ExactBytesWithAndWithoutColours) {
  auto when = at(123456);
  EXPECT_EQ(logging::format_timestamp(when), "2025-04-09T07:05:03.123456Z");
  // The level is right-aligned in five characters, so WARN and INFO get a leading space, giving
  // two spaces after the timestamp.
  EXPECT_EQ(logging::format_line(when, Level::Warn, "veltrin_lib::shared::api_client", "x - y", false),
            "2025-04-09T07:05:03.123456Z  WARN veltrin_lib::shared::api_client: x - y");
  EXPECT_EQ(logging::format_line(when, Level::Error, "veltrin_lib", "失敗", false),
            "2025-04-09T07:05:03.123456Z ERROR veltrin_lib: 失敗");
  // With colours on, the timestamp and "target:" are dim (SGR 2). The level is yellow for WARN,
  // red for ERROR and green for INFO (SGR 33, 31, 32), and each coloured part ends with a reset.
  EXPECT_EQ(logging::format_line(when, Level::Warn, "t", "m", true),
            "\x1b[2m2025-04-09T07:05:03.123456Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mt:\x1b[0m m");
  EXPECT_EQ(logging::format_line(when, Level::Error, "t", "m", true),
            "\x1b[2m2025-04-09T07:05:03.123456Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mt:\x1b[0m m");
  EXPECT_EQ(logging::format_line(when, Level::Info, "t", "m", true),
            "\x1b[2m2025-04-09T07:05:03.123456Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mt:\x1b[0m m");
}

TEST(LogLine, MicrosecondsAreTruncatedNotRounded) {
  using namespace std::chrono;
  // 999999 µs plus 999 ns must stay in second 03, not round up into the next second.
  auto when = at(999999) + nanoseconds{999};
  EXPECT_EQ(logging::format_timestamp(when), "2025-04-09T07:05:03.999999Z");
}

TEST(LogSettings, NoColorVariable) {
  struct Case {
    const char* value;
    bool colors;
  };
  // NO_COLOR turns colours off only when set and non-empty. Unset and empty both keep them on.
  for (auto c : {Case{nullptr, true}, Case{"", true}, Case{"1", false}}) {
    if (c.value) setenv("NO_COLOR", c.value, 1);
    else unsetenv("NO_COLOR");
    EXPECT_EQ(logging::settings_from_environment().colors, c.colors) << (c.value ? c.value : "(unset)");
  }
  // The variable is unset afterwards so its last value does not leak into later tests.
  unsetenv("NO_COLOR");
}

TEST(LogOutput, LinesFromManyThreadsStayWhole) {
  test_support::LogCapture capture("info");
  std::vector<std::thread> threads;
  // Eight threads write 200 lines each, 1600 in all. The debug call after the joins is filtered
  // out by the capture's "info" level.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) logging::info("veltrin_lib", "thread {} line {}", t, i);
    });
  }
  for (auto& th : threads) th.join();
  logging::debug("veltrin_lib", "hidden");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1600u);
  for (const auto& line : lines) {
    // The timestamp takes 27 characters, so the 22 that follow must be the intact "  INFO
    // veltrin_lib: th" prefix. A line split by another thread's write would break it.
    ASSERT_EQ(line.substr(27, 22), "  INFO veltrin_lib: th") << line;
  }
}
