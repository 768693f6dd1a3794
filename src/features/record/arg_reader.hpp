#pragma once
// Reads a command's page arguments in order and keeps the first rejection text.
#include <expected>
#include <optional>
#include <string>

namespace veltrin_lib::features::record {

class FirstError {
 public:
  template <typename T>
  void take(std::expected<T, std::string> value, T& out) {
    if (error_) return;
    if (value) {
      out = std::move(*value);
    } else {
      error_ = std::move(value.error());
    }
  }

  template <typename T>
  std::expected<T, std::string> result(T value) {
    if (error_) return std::unexpected(std::move(*error_));
    return value;
  }

 private:
  std::optional<std::string> error_;
};

}  // namespace veltrin_lib::features::record
