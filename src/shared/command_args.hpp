#pragma once
// Reads a command's arguments from the page's JSON object. Every failure is the full rejection
// text: "invalid args `{key}` for command `{command}`: {detail}".
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/json.hpp"

namespace veltrin_lib::shared::ipc {

// The page's arguments: a JSON value, or raw bytes from which nothing can be read.
struct RawBytes {
  std::string bytes;
};
using Payload = std::variant<Json, RawBytes>;

// How the JSON reader names a value it did not expect: null, boolean `true`, integer `5`,
// floating point `7.0`, string "5", sequence, map.
std::string describe_unexpected(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<std::int64_t, std::string> i64(std::string_view key) const;
  std::expected<std::optional<std::int64_t>, std::string> optional_i64(std::string_view key) const;
  std::expected<std::int32_t, std::string> i32(std::string_view key) const;
  std::expected<std::optional<double>, std::string> optional_number(std::string_view key) const;
  std::expected<std::optional<std::uint16_t>, std::string> optional_u16(std::string_view key) const;

  // An object of a named type. The reader gets a JSON object and returns the value or the JSON
  // reader's detail ("missing field `id`"); an array is first turned into an object by pairing
  // its values with `members` in their declared order.
  template <typename T>
  std::expected<T, std::string> object(std::string_view key, std::initializer_list<std::string_view> members,
                                       const std::function<std::expected<T, std::string>(const Json&)>& reader) const {
    auto value = object_value(key, members);
    if (!value) return std::unexpected(value.error());
    auto read = reader(*value);
    if (!read) return std::unexpected(frame(key, read.error()));
    return read;
  }

  std::string_view command() const { return command_; }
  std::string frame(std::string_view key, std::string_view detail) const;

 private:
  // The member under key; none when absent. Fails for a raw-bytes payload.
  std::expected<const Json*, std::string> lookup(std::string_view key) const;
  std::expected<const Json*, std::string> required(std::string_view key) const;
  std::expected<Json, std::string> object_value(std::string_view key,
                                                std::initializer_list<std::string_view> members) const;

  std::string command_;
  const Payload& payload_;
};

}  // namespace veltrin_lib::shared::ipc
