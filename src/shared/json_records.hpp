#pragma once
// Strict reading of an API's JSON into plain records: required fields must be there,
// every value must be of the exact JSON kind (3.0 is not an integer), unknown keys are skipped.
// A record reads from an object, or from an array with one element per field in declared order.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.hpp"
#include "shared/strict_json.hpp"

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

// An optional field that the page receives only when present.
template <typename T>
void put_if_present(Json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}

// An optional field that the page always receives, as null when absent.
template <typename T>
void put_or_null(Json& j, const char* key, const std::optional<T>& value) {
  if (value) {
    j[key] = *value;
  } else {
    j[key] = nullptr;
  }
}

}  // namespace veltrin_lib::shared::json_records::writer
