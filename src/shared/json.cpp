/*
 * Guards JSON reading against over-deep nesting in two ways. A single pass over raw text finds the
 * first bracket past the limit and turns its position into the same parse_error the nlohmann
 * reader raises. A walk with an explicit stack checks values that are already built. The two dump
 * helpers replace bytes that are not valid UTF-8 instead of throwing.
 */
#include "shared/json.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

namespace veltrin_lib::shared {
namespace {

// Where the first opening bracket beyond the limit stands, counted the way the reader counts
// (lines from 1, the column of the character just read). Brackets inside strings do not count.
struct TooDeep {
  std::size_t offset;
  std::size_t line;
  std::size_t column;
};

std::optional<TooDeep> find_too_deep(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t line = 1;
  std::size_t column = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    ++column;
    // The newline itself is counted on the old line; the next character starts its line at column
    // 1.
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      // The escape flag keeps \" from ending the string, and keeps \\" from hiding the closing
      // quote.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return TooDeep{i, line, column};
        break;
      case ']':
      case '}':
        // Stray closing brackets never push the depth below zero; unbalanced text is left for the
        // real parser to reject.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json::parse_error> nesting_error(std::string_view text) {
  auto deep = find_too_deep(text, kMaxJsonDepth);
  if (!deep) return std::nullopt;
  nlohmann::detail::position_t where;
  where.chars_read_total = deep->offset + 1;
  where.chars_read_current_line = deep->column;
  where.lines_read = deep->line - 1;
  return nlohmann::json::parse_error::create(
      101, where, fmt::format("syntax error while parsing value - nesting deeper than {} levels", kMaxJsonDepth),
      nullptr);
}

// The top container counts as depth 1 and scalars add no depth, so [[1]] with limit 1 returns true
// when the inner array is popped at depth 2. The walk stops at the first container past the limit.
bool nests_deeper_than(const Json& value, std::size_t limit) {
  // Containers still to look at, each with its own depth.
  std::vector<std::pair<const Json*, std::size_t>> pending;
  if (value.is_structured()) pending.emplace_back(&value, 1);
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    if (depth > limit) return true;
    for (const auto& child : *current) {
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

// Indent -1 gives the one-line form. The replace handler writes U+FFFD for invalid UTF-8 instead
// of throwing, and ensure_ascii false keeps other non-ASCII text as it is.
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }
}  // namespace veltrin_lib::shared
