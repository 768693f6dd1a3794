#pragma once
// The process-wide logger: one line per event on standard output, filtered per target.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace veltrin_lib::shared::logging {

enum class Level : std::uint8_t { Trace = 0, Debug, Info, Warn, Error };

struct Directive {
  std::string target;          // empty: applies to every target
  std::optional<Level> level;  // the least severe level let through; none means "off"
};

struct Filter {
  std::vector<Directive> directives;

  // The most specific directive whose target the event's target begins with decides.
  bool enabled(std::string_view target, Level level) const;
  // The least severe level any directive lets through; none when nothing passes.
  std::optional<Level> max_level() const;
};

std::expected<Filter, std::string> parse_filter(std::string_view text);
// Unset or invalid gives the single directive "info"; set but empty lets nothing through.
Filter filter_from_variable(const char* value);

struct Settings {
  Filter filter;
  bool colors = true;
};

// Reads NO_COLOR and SPDLOG_LEVEL.
Settings settings_from_environment();

// Installs the process-wide logger once; false when one is installed already.
bool install(Settings settings);

std::string_view level_text(Level level);
std::string format_timestamp(std::chrono::system_clock::time_point when);
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, bool colors);

bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message);
// A diagnostic line on standard output without timestamp or level.
void print_line(std::string_view text);
// A diagnostic line on standard error.
void print_error_line(std::string_view text);

template <typename... Args>
void log(std::string_view target, Level level, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(target, level)) write(target, level, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, Level::Trace, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, Level::Debug, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, Level::Info, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, Level::Warn, format, std::forward<Args>(args)...);
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, Level::Error, format, std::forward<Args>(args)...);
}

namespace testing {
// Everything written (log lines, stdout and stderr diagnostics) goes to these sinks instead;
// an empty function restores the real streams. Replaces the settings as well.
using Sink = std::function<void(std::string_view line)>;
void redirect(Settings settings, Sink out, Sink err = {});
}  // namespace testing

}  // namespace veltrin_lib::shared::logging
