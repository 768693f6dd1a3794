#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veltrin_lib::shared {
// Members keep the order in which they are written: bodies sent to the APIs have a fixed order.
using Json = nlohmann::ordered_json;

// Far deeper than any real answer, file or argument, and shallow enough that copying, dumping or
// comparing a value (which recurse once per level) never runs out of stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The reader's error for text nested deeper than kMaxJsonDepth, naming the line and column of the
// first bracket too many; none when the text stays within it.
std::optional<nlohmann::json::parse_error> nesting_error(std::string_view text);

// J::parse for text from outside: text nested deeper than kMaxJsonDepth fails like any other
// undecodable text (a parse_error, or a discarded value when exceptions are not allowed).
template <typename J = Json>
J parse_bounded(std::string_view text, const typename J::parser_callback_t& callback = nullptr,
                bool allow_exceptions = true) {
  if (auto error = nesting_error(text)) {
    if (!allow_exceptions) return J(J::value_t::discarded);
    throw *error;
  }
  return J::parse(text.begin(), text.end(), callback, allow_exceptions);
}

// Whether an already built value nests deeper than `limit`; walks without recursion.
bool nests_deeper_than(const Json& value, std::size_t limit);

// Compact text that never throws, also for strings that are not valid UTF-8.
std::string dump_compact(const Json& value);
// Two-space pretty form.
std::string dump_pretty(const Json& value);
}  // namespace veltrin_lib::shared
