/*
 * Holds the out-of-line half of the record reader and writer: positional arrays, scalar readers
 * that accept only the exact JSON kind, and instants as UTC text.
 */
#include "shared/json_records.hpp"

#include <limits>

#include <fmt/format.h>

#include "shared/command_args.hpp"
#include "shared/secure_storage.hpp"

namespace veltrin_lib::shared::json_records::reader {

std::string invalid_type(const Json& value, std::string_view expected) { return ipc::invalid_type(value, expected); }

Result read_record(const Json& value, std::string_view type_name, std::span<const Field> fields) {
  // Objects go to strict_json's reading by key; only arrays take the positional path below.
  if (value.is_object()) return strict_json::read_fields(strict_json::members_of(value), fields);
  if (!value.is_array()) return std::unexpected(strict_json::not_a_struct(value, type_name));
  // An array must give exactly one element per field. For example, [1,2] for three fields fails as
  // "invalid length 2, expected struct X with 3 elements".
  if (value.size() != fields.size()) {
    return std::unexpected(
        fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), type_name, fields.size()));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Field i reads element i. The first failure returns at once, so fields read before it keep
    // their new values.
    if (auto problem = fields[i].read(value[i])) return std::unexpected(std::move(*problem));
  }
  return {};
}

Result read_value(const Json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

Result read_value(const Json& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

Result read_value(const Json& value, std::int64_t& out) {
  // The reader stores non-negative integers as unsigned, so they are checked first.
  // 9223372036854775808 is rejected here, and 3.0 falls through to the type error because a float
  // is not an integer.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", u));
    }
    out = static_cast<std::int64_t>(u);
    return {};
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return {};
  }
  return std::unexpected(invalid_type(value, "i64"));
}

Result read_value(const Json& value, double& out) {
  // Any number is accepted, so the integer 3 reads as 3.0.
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  out = value.get<double>();
  return {};
}

}  // namespace veltrin_lib::shared::json_records::reader

namespace veltrin_lib::shared::json_records::writer {

std::string utc_text(std::chrono::system_clock::time_point when) {
  auto text = secure_storage::format_expires_at(when);
  constexpr std::string_view kOffset = "+00:00";
  // For example, "2024-01-01T10:00:00+00:00" becomes "2024-01-01T10:00:00Z"; any other ending is
  // left unchanged.
  if (text.ends_with(kOffset)) text.replace(text.size() - kOffset.size(), kOffset.size(), "Z");
  return text;
}

}  // namespace veltrin_lib::shared::json_records::writer
