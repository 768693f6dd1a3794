#pragma once
// Strict reading of records from JSON, in the words of the JSON reader the page and the files
// expect ("missing field `id`", "duplicate field `email`", "invalid type: null, expected a
// boolean"), and the text forms in which values may appear in log lines.
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/json.hpp"

namespace veltrin_lib::shared::strict_json {

// The members of an object in the order written; a repeated key is kept as often as it occurs,
// which a parsed Json value can no longer show.
using MemberList = std::vector<std::pair<std::string, Json>>;

struct Parsed {
  Json value;
  std::optional<MemberList> members;  // present when the value is an object
};

// One JSON value, surrounding blanks allowed. The error is the reader's message with its line
// and column ("parse error at line 1, column 1: …").
std::expected<Parsed, std::string> parse(std::string_view text);
// The members of an already parsed object (no repeats can be left in it).
MemberList members_of(const Json& object);

// One member a record reads; `read` takes the member's value and gives the reader's detail
// when the value has the wrong kind.
struct Field {
  std::string_view name;
  bool required;
  std::function<std::optional<std::string>(const Json&)> read;
};

// Reads members in document order: the first repeated or mistyped member fails the reading,
// then the first missing required field in declared order. Unknown members are ignored.
std::expected<void, std::string> read_fields(const MemberList& members, std::span<const Field> fields);

// Readers for Field::read.
std::function<std::optional<std::string>(const Json&)> into_text(std::string& out);
std::function<std::optional<std::string>(const Json&)> into_optional_text(std::optional<std::string>& out);
std::function<std::optional<std::string>(const Json&)> into_bool(bool& out);

// "invalid type: sequence, expected struct UserProfile" for a record that is not an object.
std::string not_a_struct(const Json& value, std::string_view type_name);

bool is_valid_utf8(std::string_view text);
// Unicode scalar values in valid UTF-8 text.
std::size_t char_count(std::string_view text);
// What a log line shows in place of a secret: its length and none of its characters.
std::string secret_mask(std::string_view secret);

}  // namespace veltrin_lib::shared::strict_json
