/*
 * Parses JSON while keeping a top-level object's members in the order written, repeats included,
 * then reads records field by field with error texts worded as the reader's. parse hands a
 * callback to parse_bounded that records each key one level inside the top object, together with
 * its value, into a MemberList. read_fields then matches those members against a table of Field
 * entries whose read functions, made by into_text, into_optional_text and into_bool, store values
 * into variables the caller owns. The UTF-8 check, character count and mask serve file loading and
 * log lines.
 */
#include "shared/strict_json.hpp"

#include <fmt/format.h>

#include "shared/command_args.hpp"

namespace veltrin_lib::shared::strict_json {
namespace {

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the rest is the
// reader's own message with line and column. Its "last read: '…'" part quotes the text being
// read, which may be a secret, so it is left out.
std::string reader_message(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with('[')) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  std::string message(what);
  constexpr std::string_view kQuote = "; last read: '";
  // When the quote is followed by an expected clause, only the quoted part is cut and "; expected
  // …" stays. Otherwise everything from the quote onward is dropped.
  if (auto start = message.find(kQuote); start != std::string::npos) {
    auto expected = message.rfind("'; expected ");
    if (expected != std::string::npos && expected >= start + kQuote.size()) {
      message.erase(start, expected + 1 - start);
    } else {
      message.erase(start);
    }
  }
  return message;
}

}  // namespace

std::expected<Parsed, std::string> parse(std::string_view text) {
  MemberList members;
  bool top_is_object = false;
  bool first = true;
  // The first event decides whether the top value is an object. For any other top value, and for
  // events at any depth other than one, nothing is collected.
  auto collect = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (first) {
      first = false;
      top_is_object = depth == 0 && event == Json::parse_event_t::object_start;
    }
    if (!top_is_object || depth != 1) return true;
    switch (event) {
      // Each key opens a new member with a null placeholder, and a repeated key is appended again
      // rather than merged.
      case Json::parse_event_t::key: members.emplace_back(parsed.get<std::string>(), Json()); break;
      case Json::parse_event_t::value:
      // A scalar member value arrives as a value event, while an object or array value is filled
      // in by the end event that closes it at this depth.
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!members.empty()) members.back().second = parsed;
        break;
      default: break;
    }
    return true;
  };
  try {
    Parsed result;
    result.value = parse_bounded(text, collect);
    // members is set only for an object. A parse error throws and comes back as the cleaned
    // message instead.
    if (result.value.is_object()) result.members = std::move(members);
    return result;
  } catch (const Json::exception& e) {
    return std::unexpected(reader_message(e));
  }
}

MemberList members_of(const Json& object) {
  MemberList members;
  if (!object.is_object()) return members;
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(it.key(), it.value());
  return members;
}

std::expected<void, std::string> read_fields(const MemberList& members, std::span<const Field> fields) {
  // seen[i] marks field i as read, so a second member with the same name is a duplicate error even
  // when the first one read fine.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Only the first field with a matching name takes the member, and then the search stops.
      if (fields[i].name != key) continue;
      if (seen[i]) return std::unexpected(fmt::format("duplicate field `{}`", key));
      seen[i] = true;
      // The first read problem ends the reading, so later members are not read and the outputs may
      // be only partly filled.
      if (auto problem = fields[i].read(value)) return std::unexpected(std::move(*problem));
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return std::unexpected(fmt::format("missing field `{}`", fields[i].name));
    }
  }
  return {};
}

std::function<std::optional<std::string>(const Json&)> into_text(std::string& out) {
  return [&out](const Json& value) -> std::optional<std::string> {
    // out is replaced only on success; a wrong kind leaves it as it was.
    if (!value.is_string()) return ipc::invalid_type(value, "a string");
    out = value.get<std::string>();
    return std::nullopt;
  };
}

std::function<std::optional<std::string>(const Json&)> into_optional_text(std::optional<std::string>& out) {
  return [&out](const Json& value) -> std::optional<std::string> {
    // An explicit null resets out, while a missing member never reaches this reader and leaves out
    // untouched.
    if (value.is_null()) {
      out.reset();
      return std::nullopt;
    }
    if (!value.is_string()) return ipc::invalid_type(value, "a string");
    out = value.get<std::string>();
    return std::nullopt;
  };
}

std::function<std::optional<std::string>(const Json&)> into_bool(bool& out) {
  return [&out](const Json& value) -> std::optional<std::string> {
    if (!value.is_boolean()) return ipc::invalid_type(value, "a boolean");
    out = value.get<bool>();
    return std::nullopt;
  };
}

std::string not_a_struct(const Json& value, std::string_view type_name) {
  return ipc::invalid_type(value, fmt::format("struct {}", type_name));
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    // Lead bytes C0, C1 and F5 to FF fall to the final branch, because they could only start
    // overlong or out-of-range sequences.
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // All continuation bytes must be present, so a two-byte lead as the last byte fails here.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), which gives one per character in
  // valid text. For example, "é" counts 1 although it takes two bytes.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// A five-character secret becomes ***(5文字), which shows only the length.
std::string secret_mask(std::string_view secret) { return fmt::format("***({}文字)", char_count(secret)); }

}  // namespace veltrin_lib::shared::strict_json
