#include "support/log_capture.hpp"

namespace test_support {
namespace logging = veltrin_lib::shared::logging;

LogCapture::LogCapture(std::string_view filter) {
  logging::Settings settings{*logging::parse_filter(filter), false};
  logging::testing::redirect(
      settings,
      [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        out_.emplace_back(line);
      },
      [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        err_.emplace_back(line);
      });
}

LogCapture::~LogCapture() {
  logging::testing::redirect(logging::Settings{*logging::parse_filter("info"), false}, {}, {});
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::vector<std::string> LogCapture::error_lines() const {
  std::lock_guard lock(mutex_);
  return err_;
}

std::vector<std::string> LogCapture::messages(logging::Level level) const {
  std::string marker = std::string(" ") + std::string(logging::level_text(level)) + " ";
  std::vector<std::string> result;
  std::lock_guard lock(mutex_);
  for (const auto& line : out_) {
    // "<27-char timestamp> <level> <target>: <message>"
    if (line.size() < 34 || line.compare(27, marker.size(), marker) != 0) continue;
    auto colon = line.find(": ", 27 + marker.size());
    if (colon != std::string::npos) result.push_back(line.substr(colon + 2));
  }
  return result;
}

bool LogCapture::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : out_)
    if (l.find(fragment) != std::string::npos) return true;
  for (const auto& l : err_)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

std::string LogCapture::all() const {
  std::lock_guard lock(mutex_);
  std::string joined;
  for (const auto& l : out_) joined += l + "\n";
  for (const auto& l : err_) joined += l + "\n";
  return joined;
}

}  // namespace test_support
