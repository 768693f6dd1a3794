/*
 * Keeps the process-wide logger in one state object reached through a function that never frees
 * it. Settings sit behind a shared mutex: enabled and write take it shared, while install and
 * testing::redirect take it exclusively. Each line is formatted outside any lock, then emitted
 * under a separate write mutex, either to a test sink or to stdout or stderr. The filter comes
 * from directive text such as "warn,net=debug", usually read from SPDLOG_LEVEL by
 * settings_from_environment.
 */
#include "shared/logging.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace veltrin_lib::shared::logging {
namespace {

struct State {
  std::shared_mutex settings_mutex;
  // Until install runs, every target logs at Info and above, without colours.
  Settings settings{Filter{{Directive{"", Level::Info}}}, false};
  std::mutex write_mutex;  // one whole line at a time
  testing::Sink out;
  testing::Sink err;
  // Makes install one-shot; redirect leaves it alone, so a later install still succeeds.
  std::atomic<bool> installed{false};
};

// Never destroyed: threads still writing while the process exits must not meet a dead logger.
State& state() {
  static State* s = new State;
  return *s;
}

// False for a word that is no level name; "off" gives true and no level.
bool parse_level(std::string_view word, std::optional<Level>& level) {
  std::string lower;
  // ASCII-only lowercasing, so "WARN" and "Warn" both parse.
  for (char c : word) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  // Cleared first, so "off" returns true with no level.
  level.reset();
  if (lower == "trace") level = Level::Trace;
  else if (lower == "debug") level = Level::Debug;
  else if (lower == "info") level = Level::Info;
  else if (lower == "warn") level = Level::Warn;
  else if (lower == "error") level = Level::Error;
  else if (lower != "off") return false;
  return true;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    // These characters are rejected in a target name.
    if (c == '=' || c == ',' || c == ' ' || c == '[' || c == ']' || c == '{' || c == '}') return false;
  }
  return true;
}

void emit(const testing::Sink& sink, std::FILE* stream, std::string_view line) {
  auto& s = state();
  std::lock_guard lock(s.write_mutex);
  // A sink gets the bare line with no newline added, and it replaces the stream completely.
  if (sink) {
    sink(line);
    return;
  }
  std::string whole(line);
  whole.push_back('\n');
  // The newline is written in the same call, and the stream is flushed while the lock is held, so
  // lines from different threads never interleave.
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

}  // namespace

// The longest matching prefix wins, and >= lets a later directive with an equal target override an
// earlier one. With "info,net=debug", target "net::http" at Debug passes through "net". No match,
// or a matching "off", rejects the event.
bool Filter::enabled(std::string_view target, Level level) const {
  const Directive* best = nullptr;
  for (const auto& d : directives) {
    if (!target.starts_with(d.target)) continue;
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  return best != nullptr && best->level.has_value() && level >= *best->level;
}

std::optional<Level> Filter::max_level() const {
  std::optional<Level> least;
  for (const auto& d : directives) {
    // Trace is 0, so the smallest enum value is the least severe; "off" directives are ignored.
    if (d.level && (!least || *d.level < *least)) least = d.level;
  }
  return least;
}

std::expected<Filter, std::string> parse_filter(std::string_view text) {
  Filter filter;
  std::size_t start = 0;
  // Using <= lets the piece after a trailing comma be read. Empty text yields a filter with no
  // directives, which lets nothing through. Blank pieces such as ", ," are skipped.
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    auto piece = text.substr(start, end - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      if (eq == std::string_view::npos) {
        std::optional<Level> level;
        // A piece without '=' sets the default for every target. Any invalid piece fails the whole
        // text.
        if (!parse_level(piece, level)) return std::unexpected(fmt::format("invalid directive `{}`", piece));
        filter.directives.push_back(Directive{"", level});
      } else {
        auto target = piece.substr(0, eq);
        std::optional<Level> level;
        if (!valid_target(target) || !parse_level(piece.substr(eq + 1), level)) {
          return std::unexpected(fmt::format("invalid directive `{}`", piece));
        }
        filter.directives.push_back(Directive{std::string(target), level});
      }
    }
    start = end + 1;
  }
  return filter;
}

Filter filter_from_variable(const char* value) {
  if (value == nullptr) return Filter{{Directive{"", Level::Info}}};
  auto parsed = parse_filter(value);
  if (!parsed) return Filter{{Directive{"", Level::Info}}};
  return *parsed;
}

Settings settings_from_environment() {
  const char* no_color = std::getenv("NO_COLOR");
  Settings settings;
  // An empty NO_COLOR counts as unset.
  settings.colors = !(no_color != nullptr && *no_color != '\0');
  settings.filter = filter_from_variable(std::getenv("SPDLOG_LEVEL"));
  return settings;
}

bool install(Settings settings) {
  auto& s = state();
  // exchange lets only the first caller win even when calls race; later calls change nothing.
  if (s.installed.exchange(true)) return false;
  std::unique_lock lock(s.settings_mutex);
  s.settings = std::move(settings);
  return true;
}

std::string_view level_text(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
  }
  // Reached only for a value outside the enumerators.
  return "ERROR";
}

std::string format_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Truncated to microseconds. floor also rounds times before 1970 down, so 1970-01-02T00:00:01.5
  // prints as "1970-01-02T00:00:01.500000Z".
  auto micros = time_point_cast<microseconds>(when);
  auto day = floor<days>(micros);
  year_month_day ymd{day};
  hh_mm_ss hms{micros - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, bool colors) {
  auto stamp = format_timestamp(when);
  if (!colors) return fmt::format("{} {} {}: {}", stamp, level_text(level), target, message);
  std::string_view colour = "31";
  switch (level) {
    case Level::Trace: colour = "35"; break;
    case Level::Debug: colour = "34"; break;
    case Level::Info: colour = "32"; break;
    case Level::Warn: colour = "33"; break;
    case Level::Error: colour = "31"; break;
  }
  // Uses ANSI escapes: the timestamp and target are dimmed, and the level is coloured by its code.
  return fmt::format("\x1b[2m{}\x1b[0m \x1b[{}m{}\x1b[0m \x1b[2m{}:\x1b[0m {}", stamp, colour, level_text(level),
                     target, message);
}

bool enabled(std::string_view target, Level level) {
  auto& s = state();
  std::shared_lock lock(s.settings_mutex);
  return s.settings.filter.enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message) {
  auto& s = state();
  bool colors;
  {
    std::shared_lock lock(s.settings_mutex);
    colors = s.settings.colors;
  }
  emit(s.out, stdout, format_line(std::chrono::system_clock::now(), level, target, message, colors));
}

// Diagnostic lines skip the filter and the formatting but share the write lock and the sinks.
void print_line(std::string_view text) { emit(state().out, stdout, text); }
void print_error_line(std::string_view text) { emit(state().err, stderr, text); }

namespace testing {
void redirect(Settings settings, Sink out, Sink err) {
  auto& s = state();
  {
    // Settings and sinks change under separate locks, so a concurrent write may see new settings
    // with the old sinks.
    std::unique_lock lock(s.settings_mutex);
    s.settings = std::move(settings);
  }
  std::lock_guard lock(s.write_mutex);
  s.out = std::move(out);
  s.err = std::move(err);
}
}  // namespace testing

}  // namespace veltrin_lib::shared::logging
