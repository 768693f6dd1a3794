#pragma once
// Debug forms for log lines: values printed the way a developer reads them back, always on one
// line (quotes, backslashes and control characters escaped; other characters as they are).
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "shared/json.hpp"

namespace veltrin_lib::shared::debug_form {

// A form shows at most this many levels of a JSON value and about this many bytes; what lies
// beyond shows as "…". Answers from outside stay cheap to log and never recurse deeply.
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxLength = 64 * 1024;

// "text" with \" \\ \n \r \t \0 and \u{..} for other control characters.
std::string text(std::string_view value);
std::string boolean(bool value);
std::string integer(std::int64_t value);
// Shortest form that reads back to the same double; a whole number keeps ".0" (2.0).
std::string number(double value);

inline std::string of(std::string_view value) { return text(value); }
inline std::string of(const char* value) { return text(value); }
inline std::string of(const std::string& value) { return text(value); }
inline std::string of(bool value) { return boolean(value); }
inline std::string of(std::int64_t value) { return integer(value); }
inline std::string of(std::int32_t value) { return integer(value); }
inline std::string of(double value) { return number(value); }

// A record type gives its form through a `debug_string(const T&)` found by argument lookup.
template <typename T>
requires requires(const T& value) { debug_string(value); }
std::string of(const T& value) { return debug_string(value); }

// [a, b, c]
template <typename T>
std::string of(const std::vector<T>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += of(values[i]);
  }
  return out + "]";
}

// None, or Some(...) around the value's own form.
template <typename T>
std::string of(const std::optional<T>& value) {
  if (!value) return "None";
  return "Some(" + of(*value) + ")";
}

// Name { field: form, ... } from already formatted fields, in the order given.
std::string record(std::string_view type_name, std::initializer_list<std::pair<std::string_view, std::string>> fields);
std::string record(std::string_view type_name, std::span<const std::pair<std::string_view, std::string>> fields);

// The record form of a type described with BOOST_DESCRIBE_STRUCT: every member in described order.
template <typename T>
std::string described(std::string_view type_name, const T& value) {
  using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
  std::array<std::pair<std::string_view, std::string>, boost::mp11::mp_size<Members>::value> fields;
  std::size_t i = 0;
  boost::mp11::mp_for_each<Members>([&](auto member) { fields[i++] = {member.name, of(value.*member.pointer)}; });
  return record(type_name, fields);
}

// A JSON value: Null, Bool(true), Number(2.5), String("x"), Array [..], Object {"k": ..};
// object members in ascending byte order of their keys. Bounded by kMaxDepth and kMaxLength.
std::string json(const Json& value);

// A form that is computed only when the line it is an argument of is written:
//   logging::debug(target, "body: {}", debug_form::deferred([&] { return debug_form::json(v); }));
template <typename Make>
struct Deferred {
  Make make;
};
template <typename Make>
Deferred<Make> deferred(Make make) {
  return Deferred<Make>{std::move(make)};
}
// The deferred debug form of a JSON value; the value must outlive the log call.
inline auto deferred_json(const Json& value) {
  return deferred([&value] { return json(value); });
}

}  // namespace veltrin_lib::shared::debug_form

template <typename Make>
struct fmt::formatter<veltrin_lib::shared::debug_form::Deferred<Make>> : fmt::formatter<std::string_view> {
  auto format(const veltrin_lib::shared::debug_form::Deferred<Make>& form, fmt::format_context& ctx) const {
    const std::string text = form.make();
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};
