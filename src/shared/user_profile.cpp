/*
 * Reads and writes the signed-in user's profile as JSON. Writing hands the described members to
 * write_members. Reading is strict and has three entry points: a parsed value, JSON text, or an
 * object's member list. The first two check for an object and then pass its members to the
 * member-list reader, which fills one UserProfile through a table of field bindings.
 */
#include "shared/user_profile.hpp"

#include <array>

#include "shared/json_records.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::shared {
using shared::json_records::writer::write_members;

void to_json(Json& j, const UserProfile& profile) { write_members(j, profile); }

std::expected<UserProfile, std::string> read_user_profile_members(const strict_json::MemberList& members) {
  using namespace strict_json;
  UserProfile profile;
  // Each row names a key, says whether it is required, and binds the setter to the profile member
  // it fills. The setters hold references into profile, so profile is built before the table and
  // returned only after read_fields has run.
  const std::array<Field, 6> fields = {{
      {"id", true, into_text(profile.id)},
      {"email", true, into_text(profile.email)},
      {"name", true, into_text(profile.name)},
      {"picture", false, into_optional_text(profile.picture)},
      {"verified_email", false, into_bool(profile.verified_email)},
      {"locale", false, into_optional_text(profile.locale)},
  }};
  if (auto read = read_fields(members, fields); !read) return std::unexpected(read.error());
  return profile;
}

std::expected<UserProfile, std::string> read_user_profile(const Json& value) {
  if (!value.is_object()) return std::unexpected(strict_json::not_a_struct(value, "UserProfile"));
  return read_user_profile_members(strict_json::members_of(value));
}

std::expected<UserProfile, std::string> read_user_profile_text(std::string_view text) {
  auto parsed = strict_json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  // Text goes through strict_json::parse rather than Json so repeated keys survive into the member
  // list; a top level that is not an object yields no members and is refused here.
  if (!parsed->members) return std::unexpected(strict_json::not_a_struct(parsed->value, "UserProfile"));
  return read_user_profile_members(*parsed->members);
}

}  // namespace veltrin_lib::shared
