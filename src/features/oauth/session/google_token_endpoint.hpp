#pragma once
// The OAuth 2.0 refresh-token grant against a Google token endpoint. The form carries
// client_id, refresh_token and grant_type, in that order, and never a client secret.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "shared/secure_storage.hpp"

namespace veltrin_lib::features::oauth::google_token_endpoint {

using shared::secure_storage::TokenInfo;

// Google's published token endpoint.
inline constexpr const char* kGoogleTokenUrl = "https://oauth2.googleapis.com/token";

using Clock = std::function<std::chrono::system_clock::time_point()>;
inline std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

// A token request that failed, with the text the commands report.
struct TokenRequestError {
  std::optional<std::uint16_t> status;  // none: nothing sent, no answer, or an unusable 2xx answer
  std::string message;

  // Google refused the refresh token for good (400, 401, 403): the stored set is useless.
  bool refused() const { return status == 400 || status == 401 || status == 403; }
};

// What a 2xx answer gave, checked field by field.
struct TokenGrant {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::int64_t expires_in = 0;  // as received; may be negative
  std::optional<std::string> token_type;
};

// The set to store after a renewal, and the lifetime the answer gave.
struct RenewedTokens {
  TokenInfo info;
  std::int64_t expires_in = 0;
};

// "application/x-www-form-urlencoded" body of the refresh-token grant.
std::string refresh_grant_form(std::string_view client_id, std::string_view refresh_token);

// Reads a 2xx body: "トークンレスポンスの解析に失敗しました: {}", "アクセストークンが見つかりません",
// "有効期限が見つかりません".
std::expected<TokenGrant, std::string> read_token_grant(std::string_view body);

// The stored set renewed by a grant: new access token, the new refresh token or the stored one,
// expiry now + expires_in, the answer's type or "Bearer", the stored scope. Fails when the
// expiry cannot be represented.
std::expected<TokenInfo, std::string> renewed_token_info(const TokenInfo& stored, const TokenGrant& grant,
                                                         std::chrono::system_clock::time_point now);

// Whole seconds from `now` to `when`, truncated toward zero (0.9 s left is 0).
std::int64_t remaining_seconds(std::chrono::system_clock::time_point when, std::chrono::system_clock::time_point now);

class GoogleTokenEndpoint {
 public:
  explicit GoogleTokenEndpoint(std::string token_url = kGoogleTokenUrl, Clock clock = system_now)
      : token_url_(std::move(token_url)), clock_(std::move(clock)) {}

  const std::string& token_url() const { return token_url_; }
  std::chrono::system_clock::time_point now() const { return clock_(); }

  // POSTs the grant with a client of its own (default settings). The 2xx answer's body, or:
  // no answer: "トークン更新リクエストに失敗しました: {}。ネットワーク接続を確認してください。";
  // another status: the text of that status (400, 401, 403, 429, 5xx, or
  // "トークン更新に失敗しました ({}): {}" with the status and the body).
  boost::asio::awaitable<std::expected<std::string, TokenRequestError>> post_refresh_grant(
      std::string client_id, std::string refresh_token) const;

  // The whole renewal of `stored` (which must hold a refresh token): the grant, the answer's
  // checks and the set to store. Nothing is stored here.
  boost::asio::awaitable<std::expected<RenewedTokens, TokenRequestError>> refresh(std::string client_id,
                                                                                  TokenInfo stored) const;

 private:
  std::string token_url_;
  Clock clock_;
};

}  // namespace veltrin_lib::features::oauth::google_token_endpoint
