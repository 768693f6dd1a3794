/*
 * Renews a Google access token with a stored refresh token. refresh first checks that a refresh
 * token is present. post_refresh_grant then sends the form-encoded grant to the token URL and
 * turns transport failures and non-2xx statuses into TokenRequestError. read_token_grant takes the
 * access token and lifetime from the answer, and renewed_token_info merges them with the stored
 * tokens at the instant given by the injected clock. Only an HTTP answer status gives an error a
 * status; every other error carries none.
 */
#include "features/oauth/session/google_token_endpoint.hpp"

#include <limits>

#include <fmt/format.h>

#include "shared/http_client.hpp"
#include "shared/json.hpp"

namespace veltrin_lib::features::oauth::google_token_endpoint {
namespace http = shared::http_client;
using shared::Json;

namespace {

// 400, 401, 403 and 429 have fixed texts, and every 5xx status shares one text. Any other status,
// such as 404, gets the status text and the raw body.
std::string status_failure_text(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 400: return "リフレッシュトークンが無効または期限切れです。再ログインが必要です。";
    case 401: return "認証に失敗しました。再ログインが必要です。";
    case 403: return "アクセスが拒否されました。アプリケーションの権限を確認してください。";
    case 429: return "リクエストが多すぎます。しばらく待ってから再試行してください。";
    default: break;
  }
  if (status >= 500 && status <= 599) {
    return "Googleサーバーでエラーが発生しています。しばらく待ってから再試行してください。";
  }
  return fmt::format("トークン更新に失敗しました ({}): {}", http::status_text(status), body);
}

}  // namespace

// Both values are form-encoded, so a "&" or "=" inside a token cannot split the form.
std::string refresh_grant_form(std::string_view client_id, std::string_view refresh_token) {
  return fmt::format("client_id={}&refresh_token={}&grant_type=refresh_token", http::form_encode(client_id),
                     http::form_encode(refresh_token));
}

std::expected<TokenGrant, std::string> read_token_grant(std::string_view body) {
  Json answer;
  try {
    // Malformed input throws, and the parser's own text is passed on.
    answer = shared::parse_bounded(body);
  } catch (const Json::exception& e) {
    return std::unexpected(fmt::format("トークンレスポンスの解析に失敗しました: {}", e.what()));
  }
  // Gives nothing when the answer is not an object or the member is absent or not a string, so a
  // numeric access_token counts as missing.
  const auto text_member = [&answer](const char* key) -> std::optional<std::string> {
    if (!answer.is_object()) return std::nullopt;
    auto it = answer.find(key);
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };

  TokenGrant grant;
  auto access_token = text_member("access_token");
  if (!access_token) return std::unexpected(std::string("アクセストークンが見つかりません"));
  grant.access_token = std::move(*access_token);

  const Json* expires_in = nullptr;
  if (auto it = answer.find("expires_in"); it != answer.end()) expires_in = &*it;
  if (expires_in == nullptr) return std::unexpected(std::string("有効期限が見つかりません"));
  // A signed integer, or an unsigned one up to the int64 maximum, is accepted. Floats, strings and
  // larger values fail with the same text as a missing lifetime: 3599 passes and 3599.5 fails.
  if (expires_in->is_number_integer() && !expires_in->is_number_unsigned()) {
    grant.expires_in = expires_in->get<std::int64_t>();
  } else if (expires_in->is_number_unsigned() &&
             expires_in->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    grant.expires_in = static_cast<std::int64_t>(expires_in->get<std::uint64_t>());
  } else {
    return std::unexpected(std::string("有効期限が見つかりません"));
  }

  // An absent or non-string refresh_token or token_type becomes an empty optional, not an error.
  grant.refresh_token = text_member("refresh_token");
  grant.token_type = text_member("token_type");
  return grant;
}

// The limits are the seconds from now to the clock's extreme instants, so now + expires_in cannot
// overflow. A lifetime equal to either limit is refused as well.
std::expected<TokenInfo, std::string> renewed_token_info(const TokenInfo& stored, const TokenGrant& grant,
                                                         std::chrono::system_clock::time_point now) {
  using Clock = std::chrono::system_clock;
  // The expiry must fit the clock's range: beyond it the stored instant would be garbage.
  if (grant.expires_in >= remaining_seconds(Clock::time_point::max(), now) ||
      grant.expires_in <= remaining_seconds(Clock::time_point::min(), now)) {
    return std::unexpected(fmt::format("有効期限が範囲外です: {}", grant.expires_in));
  }
  TokenInfo info;
  info.access_token = grant.access_token;
  // Without a new refresh token in the answer, the stored one is kept.
  info.refresh_token = grant.refresh_token ? grant.refresh_token : stored.refresh_token;
  info.expires_at = now + std::chrono::seconds(grant.expires_in);
  // A missing token_type becomes "Bearer". scope always comes from the stored tokens, since the
  // grant has none.
  info.token_type = grant.token_type.value_or("Bearer");
  info.scope = stored.scope;
  return info;
}

std::int64_t remaining_seconds(std::chrono::system_clock::time_point when, std::chrono::system_clock::time_point now) {
  // Wide arithmetic: the two instants may lie further apart than the tick type can hold.
  using Ticks = std::chrono::system_clock::duration;
  // For a clock that counts nanoseconds this is 1000000000.
  constexpr __int128 kTicksPerSecond = std::chrono::duration_cast<Ticks>(std::chrono::seconds(1)).count();
  const __int128 diff =
      static_cast<__int128>(when.time_since_epoch().count()) - static_cast<__int128>(now.time_since_epoch().count());
  // A difference of -1.5 seconds' worth of ticks gives -1, not -2.
  const __int128 seconds = diff / kTicksPerSecond;  // truncates toward zero
  // Results beyond the int64 range are clamped to its limits.
  if (seconds > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (seconds < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds);
}

boost::asio::awaitable<std::expected<std::string, TokenRequestError>> GoogleTokenEndpoint::post_refresh_grant(
    std::string client_id, std::string refresh_token) const {
  const auto transport_failure = [](std::string_view cause) {
    return TokenRequestError{
        std::nullopt,
        fmt::format("トークン更新リクエストに失敗しました: {}。ネットワーク接続を確認してください。", cause)};
  };
  // A fresh client with default settings is built for each request, apart from the config
  // manager's client.
  auto client = http::HttpClient::create(http::ClientSettings{});
  if (!client) co_return std::unexpected(transport_failure(client.error()));

  http::Request request;
  request.method = "POST";
  request.url = token_url_;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = refresh_grant_form(client_id, refresh_token);

  auto sending = client->send(std::move(request));
  auto response = co_await std::move(sending);
  // A transport failure carries no status, only the cause text.
  if (!response) co_return std::unexpected(transport_failure(response.error().description));
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected(
        TokenRequestError{response->status, status_failure_text(response->status, response->body)});
  }
  co_return std::move(response->body);
}

boost::asio::awaitable<std::expected<RenewedTokens, TokenRequestError>> GoogleTokenEndpoint::refresh(
    std::string client_id, TokenInfo stored) const {
  // With no refresh token, this fails before any network request is made.
  if (!stored.refresh_token) {
    co_return std::unexpected(
        TokenRequestError{std::nullopt, "リフレッシュトークンが見つかりません。再ログインが必要です。"});
  }
  auto posting = post_refresh_grant(std::move(client_id), *stored.refresh_token);
  auto body = co_await std::move(posting);
  if (!body) co_return std::unexpected(std::move(body.error()));

  auto grant = read_token_grant(*body);
  if (!grant) co_return std::unexpected(TokenRequestError{std::nullopt, std::move(grant.error())});
  // The clock is read after the answer arrives, so expires_at counts from when the answer was
  // received, not when the request was sent.
  auto info = renewed_token_info(stored, *grant, clock_());
  if (!info) co_return std::unexpected(TokenRequestError{std::nullopt, std::move(info.error())});
  // The raw lifetime from the answer is returned alongside the merged tokens.
  co_return RenewedTokens{std::move(*info), grant->expires_in};
}

}  // namespace veltrin_lib::features::oauth::google_token_endpoint
