#pragma once
// The product JWT after sign-in: local expiry reading, login status, renewal with the product's
// own refresh token, and restoring the session at start from what the token store holds.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <boost/describe/class.hpp>

#include "features/oauth/session/config.hpp"
#include "features/oauth/signin/callback_validator.hpp"
#include "shared/http_client.hpp"
#include "shared/json.hpp"
#include "shared/user_profile.hpp"

namespace veltrin_lib::shared::ipc {
class CommandTable;
}

namespace veltrin_lib::features::oauth {

// Any command result that carries a new token.
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::int64_t expires_in = 0;
  std::string token_type;
  std::string scope;

  bool operator==(const TokenResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(TokenResponse, (), (access_token, refresh_token, expires_in, token_type, scope))
void to_json(shared::Json& j, const TokenResponse& response);

// Written as the variant name, or {"Error": text}.
struct LoginStatus {
  enum class Kind { NotLoggedIn, LoggingIn, LoggedIn, TokenExpired, Error };
  Kind kind = Kind::NotLoggedIn;
  std::string error;  // only for Error

  bool operator==(const LoginStatus&) const = default;
};
void to_json(shared::Json& j, const LoginStatus& status);

struct SessionRestoreResult {
  bool success = false;
  bool requires_login = true;
  std::string message;
  std::optional<shared::UserProfile> user_profile;
};
BOOST_DESCRIBE_STRUCT(SessionRestoreResult, (), (success, requires_login, message, user_profile))
void to_json(shared::Json& j, const SessionRestoreResult& result);
SessionRestoreResult session_restored(shared::UserProfile profile);

// decode_jwt_expiry: exp minus the current whole Unix second.
struct JwtExpiry {
  std::int64_t remaining_seconds = 0;
  bool is_expired = false;     // remaining <= 0
  bool expiring_soon = false;  // 1..300 s
};

// jwt_expiry_info: from the current instant to exp, truncated toward zero.
struct JwtExpiryInfo {
  std::int64_t remaining_seconds = 0;
  std::chrono::sys_seconds expires_at{};
  bool is_expired = false;     // remaining < 1
  bool expiring_soon = false;  // 1..300 s
};

// Three non-empty parts separated by ".".
bool is_jwt_format(std::string_view token);

// Hand-read expiry: three parts, strict base64url payload, integer `exp`.
std::expected<JwtExpiry, std::string> decode_jwt_expiry(std::string_view token,
                                                        std::chrono::system_clock::time_point now);
// Expiry as a JWT reader sees it: a valid header, claims sub/email/exp/iat, no `aud`.
std::expected<JwtExpiryInfo, std::string> jwt_expiry_info(std::string_view token,
                                                          std::chrono::system_clock::time_point now);
// "2025-01-31 09:00:00 UTC"
std::string format_utc_seconds(std::chrono::sys_seconds when);

// Seams for tests; the defaults are the production ones.
struct SessionOptions {
  WallClock clock;  // system clock when empty
  // The sign-in settings; when empty: create OAuthConfigManager and take get_oauth_config_from_env.
  std::function<std::expected<OAuthConfig, std::string>()> settings;
};

// Renews the product JWT with the stored jwt_refresh_token and stores what comes back.
boost::asio::awaitable<std::expected<TokenResponse, std::string>> refresh_jwt_with_own_token(
    const shared::http_client::SharedHttpClient& http, SessionOptions options = {});

// Commands.
boost::asio::awaitable<std::expected<SessionRestoreResult, std::string>> restore_session(
    shared::http_client::SharedHttpClient http, SessionOptions options = {});
std::expected<LoginStatus, std::string> get_login_status(SessionOptions options = {});
std::expected<std::optional<std::string>, std::string> get_access_token();
boost::asio::awaitable<std::expected<std::optional<TokenResponse>, std::string>> auto_refresh_jwt_if_needed(
    shared::http_client::SharedHttpClient http, SessionOptions options = {});
boost::asio::awaitable<std::expected<TokenResponse, std::string>> refresh_jwt_with_google_token(
    shared::http_client::SharedHttpClient http, SessionOptions options = {});

namespace session {
// Adds the settings commands and the session commands to the table.
void register_commands(shared::ipc::CommandTable& table);
}  // namespace session

}  // namespace veltrin_lib::features::oauth
