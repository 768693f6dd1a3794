#pragma once
// Strict reading of an API's JSON into plain records: required fields must be there,
// every value must be of the exact JSON kind (3.0 is not an integer), unknown keys are skipped.
// A record reads from an object, or from an array with one element per field in declared order.
// Records list their members once, with BOOST_DESCRIBE_STRUCT; the reader, the writer and the
// debug form (debug_form::described) walk that list under the members' own names.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "shared/json.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::shared::json_records {

template <typename T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

}  // namespace veltrin_lib::shared::json_records

namespace veltrin_lib::shared::json_records::reader {

using shared::Json;
using Result = std::expected<void, std::string>;
using Field = strict_json::Field;

// Reads every field from an object (members in document order, then missing ones) or from an
// array of exactly one element per field; the first failure stops it with the reader's message
// ("missing field `x`", "invalid type: null, expected a string", ...).
Result read_record(const Json& value, std::string_view type_name, std::span<const Field> fields);

Result read_value(const Json& value, std::string& out);
Result read_value(const Json& value, bool& out);
Result read_value(const Json& value, std::int64_t& out);
Result read_value(const Json& value, double& out);

// Records provide `Result read_value(const Json&, T&)` in their own namespace; found by lookup.
template <typename T>
Result read_value(const Json& value, std::vector<T>& out);

template <typename T>
Field required(std::string_view key, T& out) {
  return Field{key, true, [&out](const Json& v) -> std::optional<std::string> {
                 if (auto ok = read_value(v, out); !ok) return std::move(ok.error());
                 return std::nullopt;
               }};
}

// Absent or null read as none.
template <typename T>
Field optional(std::string_view key, std::optional<T>& out) {
  return Field{key, false, [&out](const Json& v) -> std::optional<std::string> {
                 if (v.is_null()) {
                   out.reset();
                   return std::nullopt;
                 }
                 T value{};
                 if (auto ok = read_value(v, value); !ok) return std::move(ok.error());
                 out = std::move(value);
                 return std::nullopt;
               }};
}

std::string invalid_type(const Json& value, std::string_view expected);

template <typename T>
Result read_value(const Json& value, std::vector<T>& out) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const auto& element : value) {
    T item{};
    if (auto ok = read_value(element, item); !ok) return ok;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

}  // namespace veltrin_lib::shared::json_records::reader

namespace veltrin_lib::shared::json_records::reader {

// A described record: every member is required, unless it is optional.
template <typename T>
Result read_members(const Json& value, std::string_view type_name, T& out) {
  std::array<Field, boost::mp11::mp_size<Members<T>>::value> fields;
  std::size_t i = 0;
  boost::mp11::mp_for_each<Members<T>>([&](auto member) {
    auto& field = out.*member.pointer;
    if constexpr (is_optional<std::remove_cvref_t<decltype(field)>>) {
      fields[i++] = optional(member.name, field);
    } else {
      fields[i++] = required(member.name, field);
    }
  });
  return read_record(value, type_name, fields);
}

// A whole record of type T, by its `read_value` overload.
template <typename T>
std::expected<T, std::string> read_as(const Json& value) {
  T out{};
  if (auto ok = read_value(value, out); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

}  // namespace veltrin_lib::shared::json_records::reader

namespace veltrin_lib::shared::json_records::writer {

using shared::Json;

// An optional field that the page always receives, as null when absent.
template <typename T>
void put_or_null(Json& j, const char* key, const std::optional<T>& value) {
  if (value) {
    j[key] = *value;
  } else {
    j[key] = nullptr;
  }
}

// Instants as the page receives them: RFC 3339 in UTC ending in "Z"; a fraction of 3, 6 or 9
// digits only when the instant has one.
std::string utc_text(std::chrono::system_clock::time_point when);

// What the page receives of an absent optional member.
enum class Absent { Null, Omitted };

inline const auto& member_json(const auto& value) { return value; }
inline std::string member_json(std::chrono::system_clock::time_point when) { return utc_text(when); }

// A described record as an object: its members in described order under their own names.
template <Absent absent = Absent::Null, typename T>
void write_members(Json& j, const T& value) {
  j = Json::object();
  boost::mp11::mp_for_each<Members<T>>([&](auto member) {
    const auto& field = value.*member.pointer;
    if constexpr (is_optional<std::remove_cvref_t<decltype(field)>>) {
      if (field) {
        j[member.name] = member_json(*field);
      } else if constexpr (absent == Absent::Null) {
        j[member.name] = nullptr;
      }
    } else {
      j[member.name] = member_json(field);
    }
  });
}

}  // namespace veltrin_lib::shared::json_records::writer
