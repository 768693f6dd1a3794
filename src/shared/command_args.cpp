/*
 * Implements Args, the typed reader of a command's page arguments, and the wording used for values
 * of an unexpected kind. Each reader goes through lookup, which fails for a raw-bytes payload and
 * gives a null pointer for an absent key. required turns absence into a rejection, while the
 * optional readers treat absence and JSON null alike as no value. The number readers share
 * integer_in_range, and frame wraps every failure detail with the key and the command. The
 * pointers lookup returns point into the payload that Args only references, so that payload must
 * outlive the Args.
 */
#include "shared/command_args.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace veltrin_lib::shared::ipc {
namespace {

// Whole finite values below 1e16 in magnitude keep one decimal, so 7 shows as "7.0". Anything
// else, such as 2.5 or 1e20, uses fmt's default shortest form.
std::string float_text(double d) {
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return fmt::format("{:.1f}", d);
  return fmt::format("{}", d);
}

// Whole-number kinds as nlohmann stores them: signed, unsigned (above INT64_MAX), or neither.
template <typename T>
std::expected<T, std::string> integer_in_range(const Json& v, std::string_view expected) {
  // This check comes before is_number_integer, which is also true for unsigned values. For u16,
  // 70000 stored as unsigned exceeds 65535 and fails with "invalid value: integer `70000`,
  // expected u16".
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", u, expected));
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // The lower bound rejects negatives for an unsigned T, whose min is 0, so -1 fails. The upper
    // bound is compared in uint64, which holds the max of every T up to int64.
    if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
        (i < 0 || static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
      return static_cast<T>(i);
    }
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", i, expected));
  }
  // Floats are not truncated: 5.0 is refused as "invalid type: floating point `5.0`, expected
  // i64".
  return std::unexpected(invalid_type(v, expected));
}

}  // namespace

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string: return "string " + dump_compact(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // This covers the remaining nlohmann kinds, such as binary and discarded values.
    default: return "unknown value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

std::string Args::frame(std::string_view key, std::string_view detail) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

std::expected<const Json*, std::string> Args::lookup(std::string_view key) const {
  if (std::holds_alternative<RawBytes>(payload_)) {
    return std::unexpected(frame(
        key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
  }
  const Json& args = std::get<Json>(payload_);
  // A payload that is not an object, such as an array, makes every key read as absent instead of
  // failing here.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end()) return nullptr;
  return &*it;
}

std::expected<const Json*, std::string> Args::required(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return found;
  // A key that is present with JSON null counts as present here. text and i64 then refuse it with
  // "invalid type: null, expected …".
  if (*found == nullptr) {
    return std::unexpected(frame(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  return found;
}

std::expected<std::string, std::string> Args::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(frame(key, invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Args::optional_text(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  // Absent and null both give an empty optional; any other non-string is refused.
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>{};
  if (!(*v)->is_string()) return std::unexpected(frame(key, invalid_type(**v, "a string")));
  return std::optional<std::string>{(*v)->get<std::string>()};
}

std::expected<std::int64_t, std::string> Args::i64(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  auto n = integer_in_range<std::int64_t>(**v, "i64");
  if (!n) return std::unexpected(frame(key, n.error()));
  return *n;
}

std::expected<std::optional<std::int64_t>, std::string> Args::optional_i64(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::int64_t>{};
  auto n = integer_in_range<std::int64_t>(**v, "i64");
  if (!n) return std::unexpected(frame(key, n.error()));
  return std::optional<std::int64_t>{*n};
}

std::expected<std::int32_t, std::string> Args::i32(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  auto n = integer_in_range<std::int32_t>(**v, "i32");
  if (!n) return std::unexpected(frame(key, n.error()));
  return *n;
}

std::expected<std::optional<double>, std::string> Args::optional_number(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::optional<double>{};
  // Any numeric kind is accepted and converted, so integer 3 reads as 3.0.
  if (!(*v)->is_number()) return std::unexpected(frame(key, invalid_type(**v, "f64")));
  return std::optional<double>{(*v)->get<double>()};
}

std::expected<std::optional<std::uint16_t>, std::string> Args::optional_u16(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::uint16_t>{};
  auto n = integer_in_range<std::uint16_t>(**v, "u16");
  if (!n) return std::unexpected(frame(key, n.error()));
  return std::optional<std::uint16_t>{*n};
}

std::expected<Json, std::string> Args::object_value(std::string_view key,
                                                    std::initializer_list<std::string_view> members) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  const Json& value = **v;
  // The object is copied below and read by recursive code: refuse what no page would send.
  if (nests_deeper_than(value, kMaxJsonDepth)) {
    return std::unexpected(frame(key, fmt::format("nesting deeper than {} levels", kMaxJsonDepth)));
  }
  // The object is returned as a copy with no check of its members; member checks are left to the
  // caller's reader.
  if (value.is_object()) return value;
  // Array elements pair with members by position. With members {"id", "name"}, [5] gives {"id": 5}
  // and leaves the missing name for the reader to report, while [5, "a", "b"] fails with "invalid
  // length 3, expected 2 elements".
  if (value.is_array()) {
    Json object = Json::object();
    std::size_t i = 0;
    for (auto name : members) {
      if (i >= value.size()) break;
      object[std::string(name)] = value[i++];
    }
    if (value.size() > members.size()) {
      return std::unexpected(
          frame(key, fmt::format("invalid length {}, expected {} elements", value.size(), members.size())));
    }
    return object;
  }
  return std::unexpected(frame(key, invalid_type(value, "a map")));
}

}  // namespace veltrin_lib::shared::ipc
