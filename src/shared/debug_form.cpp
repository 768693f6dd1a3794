/*
 * Builds the one-line debug forms used in log lines. text walks UTF-8 one code point at a time
 * through decode, replacing bytes that are not valid UTF-8 and escaping characters that would
 * break or hide the line. json walks a JSON value recursively through append_json, reusing text
 * for strings and keys and number for floats. Both keep their output to about kMaxLength bytes,
 * cut only at a character boundary, and mark the cut with "…".
 */
#include "shared/debug_form.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace veltrin_lib::shared::debug_form {
namespace {

// Characters that would break the line or hide text when shown as they are: controls, line and
// paragraph separators, bidirectional and zero-width formatting marks.
bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0xfeff;
}

// Length of the UTF-8 sequence at s[i] and its code point; 0 when the bytes are not valid UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: below 0x80 is one byte, 110xxxxx two, 1110xxxx three and
  // 11110xxx four. A stray continuation byte, or any byte from 0xF8 up, gives 0.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb >> 6) != 0x2) return 0;
    c = (c << 6) | (cb & 0x3f);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // This refuses overlong encodings, values past U+10FFFF and surrogates. For example, C0 80
  // decodes to 0, which is below the two-byte minimum 0x80, so it is refused.
  if (c < kMin[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0;
  out = c;
  return len;
}

}  // namespace

std::string text(std::string_view value) {
  std::string out = "\"";
  const bool too_long = value.size() > kMaxLength;
  if (too_long) {
    // Stepping back over continuation bytes keeps a multi-byte character from being split; the
    // kept text ends just before that character's lead byte.
    std::size_t end = kMaxLength;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    value = value.substr(0, end);
  }
  out.reserve(value.size() + 2);
  for (std::size_t i = 0; i < value.size();) {
    char32_t c = 0;
    std::size_t len = decode(value, i, c);
    // Only one byte is skipped, so C0 80 becomes two replacement characters and decoding picks up
    // again at the next byte.
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      ++i;
      continue;
    }
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (needs_escape(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(value.substr(i, len));
        }
    }
    i += len;
  }
  // The cut mark goes inside the closing quote.
  if (too_long) out += "…";
  out += '"';
  return out;
}

std::string boolean(bool value) { return value ? "true" : "false"; }

std::string integer(std::int64_t value) { return fmt::format("{}", value); }

std::string number(double value) {
  // NaN and infinities are handled first because nlohmann dumps them as null.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The same digits the page receives.
  return Json(value).dump();
}

std::string record(std::string_view type_name, std::span<const std::pair<std::string_view, std::string>> fields) {
  std::string out(type_name);
  out += " { ";
  bool first = true;
  for (const auto& [name, form] : fields) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += ": ";
    out += form;
  }
  out += " }";
  return out;
}

std::string record(std::string_view type_name, std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  return record(type_name, std::span(fields.begin(), fields.size()));
}

namespace {

constexpr std::string_view kCut = "…";

// Cuts a form that ran past kMaxLength at a character boundary and marks the cut.
void cut_to_length(std::string& out) {
  if (out.size() <= kMaxLength) return;
  std::size_t end = kMaxLength;
  while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
  out.resize(end);
  out += kCut;
}

void append_json(std::string& out, const Json& value, std::size_t depth) {
  // Once the output is past the limit nothing more is added. The last piece may still overshoot,
  // and json trims that afterwards with cut_to_length.
  if (out.size() > kMaxLength) return;
  switch (value.type()) {
    case Json::value_t::null: out += "Null"; return;
    case Json::value_t::boolean: out += fmt::format("Bool({})", boolean(value.get<bool>())); return;
    case Json::value_t::number_integer:
    // Integers print through dump, so unsigned values above INT64_MAX keep their digits.
    case Json::value_t::number_unsigned: out += fmt::format("Number({})", value.dump()); return;
    case Json::value_t::number_float: out += fmt::format("Number({})", number(value.get<double>())); return;
    case Json::value_t::string:
      out += "String(";
      out += text(value.get_ref<const std::string&>());
      out += ")";
      return;
    case Json::value_t::array: {
      out += "Array [";
      // A non-empty container at depth kMaxDepth or deeper shows only "…", and recursion stops
      // there. An empty container still prints as "Array []".
      if (depth >= kMaxDepth && !value.empty()) {
        out += kCut;
      } else {
        bool first = true;
        for (const auto& element : value) {
          if (out.size() > kMaxLength) break;
          if (!first) out += ", ";
          first = false;
          append_json(out, element, depth + 1);
        }
      }
      out += "]";
      return;
    }
    case Json::value_t::object: {
      out += "Object {";
      if (depth >= kMaxDepth && !value.empty()) {
        out += kCut;
      } else {
        std::vector<std::pair<std::string_view, const Json*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
        // Sorting by the keys' bytes makes the member order independent of how the object
        // iterates. The views point into value, which outlives this call.
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        bool first = true;
        for (const auto& [key, member] : members) {
          if (out.size() > kMaxLength) break;
          if (!first) out += ", ";
          first = false;
          out += text(key);
          out += ": ";
          append_json(out, *member, depth + 1);
        }
      }
      out += "}";
      return;
    }
    // Other kinds, such as binary values, print as Null.
    default: out += "Null"; return;
  }
}

}  // namespace

std::string json(const Json& value) {
  std::string out;
  append_json(out, value, 0);
  cut_to_length(out);
  return out;
}

}  // namespace veltrin_lib::shared::debug_form
