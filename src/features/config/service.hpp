#pragma once
// The user's settings in config.json under the application-support folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/describe/class.hpp>

#include "shared/json.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::features::config {

struct UserConfig {
  std::string user_id;
  std::string user_name;
  std::string turso_database_url;
  std::string turso_auth_token;  // a secret: never logged
  bool auto_sync = false;

  bool operator==(const UserConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(UserConfig, (), (user_id, user_name, turso_database_url, turso_auth_token, auto_sync))

void to_json(shared::Json& j, const UserConfig& config);
// Strict reading: all five members with their kinds; others ignored.
std::expected<UserConfig, std::string> read_user_config(const shared::Json& value);
std::expected<UserConfig, std::string> read_user_config_members(const shared::strict_json::MemberList& members);
// UserConfig { user_id: "…", …, turso_auth_token: ***(n文字), auto_sync: true }
std::string debug_form(const UserConfig& config);

struct AppError {
  enum class Kind { Config, Storage } kind;
  std::string detail;
};
// The text a rejection carries and the error line logs.
std::string user_message(const AppError& error);

}  // namespace veltrin_lib::features::config

namespace veltrin_lib::features::config::service {

inline constexpr const char* kSettingsFolder = "quorvel-log";
inline constexpr const char* kFileName = "config.json";

// The file's path; the settings folder is created (0700) when missing.
std::expected<std::filesystem::path, AppError> user_config_path();
// None when there is no file.
std::expected<std::optional<UserConfig>, AppError> load_user_config();
// Replaces the file atomically (0600).
std::expected<void, AppError> save_user_config(const UserConfig& config);

}  // namespace veltrin_lib::features::config::service
