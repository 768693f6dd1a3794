#pragma once
// Collects every log line and diagnostic line while it lives (plain text, every level).
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shared/logging.hpp"

namespace test_support {

class LogCapture {
 public:
  explicit LogCapture(std::string_view filter = "trace");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;        // standard output: log lines and diagnostics
  std::vector<std::string> error_lines() const;  // standard error
  // Log messages (the text after "target: ") of one level, in order.
  std::vector<std::string> messages(veltrin_lib::shared::logging::Level level) const;
  bool contains(std::string_view fragment) const;  // in any line of either stream
  std::string all() const;                         // every line joined by "\n"

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
};

}  // namespace test_support
