#pragma once
// The stored Google token set ("google_*" keys) as one command call sees it: the token store
// plus a one-entry cache, so a call reads the set at most once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <boost/describe/class.hpp>

#include "features/oauth/session/config.hpp"
#include "features/oauth/session/google_token_endpoint.hpp"
#include "features/oauth/session/session.hpp"
#include "shared/json.hpp"
#include "shared/secure_storage.hpp"

namespace veltrin_lib::features::oauth::token_manager {

using shared::secure_storage::SecureStorage;
using shared::secure_storage::TokenInfo;

class TokenManager {
 public:
  // Never fails; the store file is read on first use.
  TokenManager() : TokenManager(SecureStorage::open()) {}
  explicit TokenManager(SecureStorage store) : store_(std::move(store)) {}

  // The cached set, else the stored one (then cached). Nothing when no set is stored.
  std::expected<std::optional<TokenInfo>, std::string> get_token_info();
  // Writes the set; the cache takes it only when the write succeeded.
  std::expected<void, std::string> save_token_info(const TokenInfo& info);
  // Removes the five keys; the cache is emptied only when that succeeded.
  std::expected<void, std::string> clear_tokens();

  const SecureStorage& store() const { return store_; }

 private:
  SecureStorage store_;
  // Never held across a store access or a suspension point.
  std::mutex cache_mutex_;
  std::optional<TokenInfo> cache_;
};

}  // namespace veltrin_lib::features::oauth::token_manager

// The five commands on the Google token set.
namespace veltrin_lib::features::oauth {

struct TokenExpiryStatus {
  std::string status;  // "no_token", "expired", "expiring_soon", "valid"
  std::chrono::system_clock::time_point expires_at;
  std::int64_t remaining_seconds = 0;
  bool needs_refresh = false;
};
BOOST_DESCRIBE_STRUCT(TokenExpiryStatus, (), (status, expires_at, remaining_seconds, needs_refresh))
void to_json(shared::Json& j, const TokenExpiryStatus& status);

struct DetailedLoginStatus {
  LoginStatus status;
  bool requires_reauth = false;
  std::optional<std::chrono::system_clock::time_point> token_expires_at;
  std::optional<std::int64_t> remaining_seconds;
  std::optional<std::chrono::system_clock::time_point> last_refresh_attempt;
  std::optional<std::string> error_message;
};
BOOST_DESCRIBE_STRUCT(DetailedLoginStatus, (),
                      (status, requires_reauth, token_expires_at, remaining_seconds, last_refresh_attempt,
                       error_message))
void to_json(shared::Json& j, const DetailedLoginStatus& status);

struct ReauthenticationRequest {
  bool requires_reauth = true;
  std::string error_type;
  std::string user_message;
  std::string technical_message;
  std::string suggested_action = "login";
  std::optional<std::uint64_t> retry_after_seconds;
};
BOOST_DESCRIBE_STRUCT(ReauthenticationRequest, (),
                      (requires_reauth, error_type, user_message, technical_message, suggested_action,
                       retry_after_seconds))
void to_json(shared::Json& j, const ReauthenticationRequest& request);

// Where a command takes the sign-in settings from.
using SettingsSource = std::function<std::expected<OAuthConfig, std::string>()>;
// The source's settings; without one, OAuthConfigManager's (whose creation may fail).
std::expected<OAuthConfig, std::string> load_signin_settings(const SettingsSource& source);

// Seams for tests; the defaults are the production ones.
struct GoogleTokenOptions {
  google_token_endpoint::Clock clock = google_token_endpoint::system_now;
  // Where auto_refresh_token renews (refresh_token uses the settings' token_url).
  std::string google_token_url = google_token_endpoint::kGoogleTokenUrl;
  SettingsSource settings;  // OAuthConfigManager's when empty
};

std::expected<TokenExpiryStatus, std::string> check_token_expiry(const GoogleTokenOptions& options = {});
std::expected<DetailedLoginStatus, std::string> get_login_status_detailed(const GoogleTokenOptions& options = {});
boost::asio::awaitable<std::expected<TokenResponse, std::string>> refresh_token(GoogleTokenOptions options = {});
// Renews when at most 300 s are left; nothing when no set is stored or it is still valid.
boost::asio::awaitable<std::expected<std::optional<TokenResponse>, std::string>> auto_refresh_token(
    GoogleTokenOptions options = {});
// Removes the Google set first, then classifies the failure text for the page.
std::expected<ReauthenticationRequest, std::string> handle_token_refresh_failure(std::string_view error_message);

}  // namespace veltrin_lib::features::oauth
