#pragma once
// The signed-in user, shared by the token store, the API client and the sign-in commands.
#include <expected>
#include <optional>
#include <string>

#include <boost/describe/class.hpp>

#include "shared/json.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::shared {

struct UserProfile {
  std::string id;
  std::string email;
  std::string name;
  std::optional<std::string> picture;
  bool verified_email = true;
  std::optional<std::string> locale;

  bool operator==(const UserProfile&) const = default;
};
BOOST_DESCRIBE_STRUCT(UserProfile, (), (id, email, name, picture, verified_email, locale))

// All six keys, in declared order; absent picture/locale as null.
void to_json(Json& j, const UserProfile& profile);

// Strict reading of a whole profile: an object; unknown keys ignored; "missing field `id`",
// "duplicate field `email`", a mistyped member ("invalid type: …") fail it.
std::expected<UserProfile, std::string> read_user_profile(const Json& value);
// The same from JSON text, which is where a duplicated key can still be seen.
std::expected<UserProfile, std::string> read_user_profile_text(std::string_view text);
// The same from an object's members in document order (repeats kept).
std::expected<UserProfile, std::string> read_user_profile_members(const strict_json::MemberList& members);

}  // namespace veltrin_lib::shared
