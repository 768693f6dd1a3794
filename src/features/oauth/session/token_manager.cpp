/*
 * Keeps the stored Google token set behind TokenManager's one-entry cache and implements the
 * commands that read, renew and discard that set. get_token_info serves the cached set or loads it
 * from SecureStorage, while save_token_info and clear_tokens change the cache only after the store
 * call has succeeded. check_token_expiry and get_login_status_detailed classify the set by its
 * remaining seconds against a 300-second window. refresh_token and auto_refresh_token ask
 * GoogleTokenEndpoint for a new set and store it, and clear the stored set only when no refresh
 * token exists or the endpoint refuses. handle_token_refresh_failure clears the set and sorts a
 * failure message by the substrings it contains.
 */
#include "features/oauth/session/token_manager.hpp"

#include <fmt/format.h>

#include "features/oauth/lockout/security.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"

namespace veltrin_lib::features::oauth::token_manager {

std::expected<std::optional<TokenInfo>, std::string> TokenManager::get_token_info() {
  {
    // The lock covers only the cache check and is released before the store is read, so two calls
    // on one manager may both load, and the later assignment to cache_ wins.
    std::lock_guard lock(cache_mutex_);
    if (cache_) return cache_;
  }
  auto loaded = store_.load_google_token_info();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // An absent set is not cached, so each later call reads the store again until a set exists.
  if (*loaded) {
    std::lock_guard lock(cache_mutex_);
    cache_ = **loaded;
  }
  // Returns what was loaded here rather than re-reading cache_, so the caller gets exactly this
  // read.
  return loaded;
}

std::expected<void, std::string> TokenManager::save_token_info(const TokenInfo& info) {
  auto saved = store_.save_google_token_info(info);
  // On a failed write the cache keeps whatever it held before.
  if (!saved) return saved;
  std::lock_guard lock(cache_mutex_);
  cache_ = info;
  return {};
}

std::expected<void, std::string> TokenManager::clear_tokens() {
  auto cleared = store_.clear_google_token_info();
  // On a failed clear the cached set stays, so this manager still reports it.
  if (!cleared) return cleared;
  std::lock_guard lock(cache_mutex_);
  cache_.reset();
  return {};
}

}  // namespace veltrin_lib::features::oauth::token_manager

namespace veltrin_lib::features::oauth {
namespace {

using google_token_endpoint::GoogleTokenEndpoint;
using google_token_endpoint::remaining_seconds;
using shared::Json;
using shared::json_records::writer::write_members;
using shared::secure_storage::SecureStorage;
using shared::secure_storage::TokenInfo;
using token_manager::TokenManager;

// Shared threshold: a remaining time of 1 to 300 s counts as expiring soon, and anything at or
// below 300 s needs renewal.
constexpr std::int64_t kExpiringSoonSeconds = 300;
constexpr const char* kNoTokenToRefresh = "更新するトークンが見つかりません";
constexpr const char* kNoRefreshToken = "リフレッシュトークンが見つかりません。再ログインが必要です。";

// "2025-01-02 03:04:05.5 UTC" for the diagnostic lines.
std::string display_time_text(std::chrono::system_clock::time_point when) {
  // Only the first 'T' is replaced, and the suffix is rewritten only when the text ends exactly in
  // "+00:00"; any other text passes through unchanged.
  std::string text = shared::secure_storage::format_expires_at(when);
  if (auto t = text.find('T'); t != std::string::npos) text[t] = ' ';
  if (text.ends_with("+00:00")) text.replace(text.size() - 6, 6, " UTC");
  return text;
}

// expires_in is passed separately because TokenInfo carries an absolute expires_at, not a
// duration.
TokenResponse token_response(const TokenInfo& info, std::int64_t expires_in) {
  return TokenResponse{info.access_token, info.refresh_token, expires_in, info.token_type, info.scope};
}

}  // namespace

std::expected<OAuthConfig, std::string> load_signin_settings(const SettingsSource& source) {
  // A given source always wins, and its error is returned unchanged; the manager is created only
  // when none is given.
  if (source) return source();
  auto manager = OAuthConfigManager::create();
  if (!manager) return std::unexpected(std::move(manager.error()));
  return get_oauth_config_from_env(*manager);
}

void to_json(Json& j, const TokenExpiryStatus& status) { write_members(j, status); }

void to_json(Json& j, const DetailedLoginStatus& status) { write_members(j, status); }

void to_json(Json& j, const ReauthenticationRequest& request) { write_members(j, request); }

std::expected<TokenExpiryStatus, std::string> check_token_expiry(const GoogleTokenOptions& options) {
  TokenManager manager;
  auto info = manager.get_token_info();
  if (!info) return std::unexpected(std::move(info.error()));
  const auto now = options.clock();
  // No stored set: status "no_token", expires_at set to the current instant, 0 s left and no
  // renewal asked for.
  if (!*info) return TokenExpiryStatus{"no_token", now, 0, false};

  const std::int64_t r = remaining_seconds((*info)->expires_at, now);
  TokenExpiryStatus status;
  // Worked cases: r = 0 gives "expired", r = 300 gives "expiring_soon", r = 301 gives "valid";
  // needs_refresh is true for the first two.
  status.status = r < 1 ? "expired" : r <= kExpiringSoonSeconds ? "expiring_soon" : "valid";
  status.expires_at = (*info)->expires_at;
  status.remaining_seconds = r;
  status.needs_refresh = r <= kExpiringSoonSeconds;
  return status;
}

std::expected<DetailedLoginStatus, std::string> get_login_status_detailed(const GoogleTokenOptions& options) {
  TokenManager manager;
  auto info = manager.get_token_info();
  if (!info) return std::unexpected(std::move(info.error()));
  // No stored set means NotLoggedIn with requires_reauth true and no time fields.
  if (!*info) {
    return DetailedLoginStatus{
        {LoginStatus::Kind::NotLoggedIn, {}}, true, std::nullopt, std::nullopt, std::nullopt, "ログインが必要です。"};
  }
  const auto expires_at = (*info)->expires_at;
  const std::int64_t r = remaining_seconds(expires_at, options.clock());
  // The same r < 1 cut as "expired" in check_token_expiry.
  if (r < 1) {
    return DetailedLoginStatus{{LoginStatus::Kind::TokenExpired, {}},
                               true,
                               expires_at,
                               r,
                               std::nullopt,
                               "アクセストークンが期限切れです。再ログインが必要です。"};
  }
  std::optional<std::string> notice;
  // The expiring-soon notice travels in error_message even though the status stays LoggedIn and
  // requires_reauth is false; last_refresh_attempt is never filled on any path here.
  if (r <= kExpiringSoonSeconds) notice = "トークンの有効期限が近づいています。自動更新を試行します。";
  return DetailedLoginStatus{{LoginStatus::Kind::LoggedIn, {}}, false, expires_at, r, std::nullopt, std::move(notice)};
}

boost::asio::awaitable<std::expected<TokenResponse, std::string>> refresh_token(GoogleTokenOptions options) {
  // Settings are loaded first, so a settings failure returns before the store is touched.
  auto settings = load_signin_settings(options.settings);
  if (!settings) co_return std::unexpected(std::move(settings.error()));

  // Reads the store directly instead of going through TokenManager, so no cache is involved in
  // this command.
  const SecureStorage store = SecureStorage::open();
  auto stored = store.load_google_token_info();
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  if (!*stored) co_return std::unexpected(std::string(kNoTokenToRefresh));
  if (!(*stored)->refresh_token) {
    (void)store.clear_google_token_info();  // nothing can renew this set any more
    co_return std::unexpected(std::string(kNoRefreshToken));
  }

  // Renews at the settings' token_url, unlike auto_refresh_token, which uses
  // options.google_token_url.
  const GoogleTokenEndpoint endpoint(settings->token_url, options.clock);
  auto renewing = endpoint.refresh(settings->client_id, **stored);
  auto renewed = co_await std::move(renewing);
  if (!renewed) {
    // Only a refusal discards the stored set; every other failure keeps it, and in both cases the
    // endpoint's message is returned.
    if (renewed.error().refused()) (void)store.clear_google_token_info();
    co_return std::unexpected(std::move(renewed.error().message));
  }

  auto saved = store.save_google_token_info(renewed->info);
  // If the save fails, the renewed set is not returned and the store keeps its previous set.
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  shared::logging::print_line(
      fmt::format("トークンが正常に更新されました。新しい有効期限: {}", display_time_text(renewed->info.expires_at)));
  // expires_in is the endpoint's own value, not a figure recomputed from the clock.
  co_return token_response(renewed->info, renewed->expires_in);
}

boost::asio::awaitable<std::expected<std::optional<TokenResponse>, std::string>> auto_refresh_token(
    GoogleTokenOptions options) {
  auto settings = load_signin_settings(options.settings);
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  TokenManager manager;

  auto current = manager.get_token_info();
  if (!current) co_return std::unexpected(std::move(current.error()));
  // No stored set is not an error: nothing is renewed and nothing is returned.
  if (!*current) co_return std::nullopt;
  // Example: 301 s left returns nothing, while 300 s or less, including an already expired set,
  // goes on to renew.
  if (remaining_seconds((*current)->expires_at, options.clock()) > kExpiringSoonSeconds) co_return std::nullopt;

  // Only a definitive refusal (or a set that can never be renewed) discards the stored set; a
  // network failure, rate limit or server error leaves it for the next attempt.
  const auto renew = [&]() -> boost::asio::awaitable<std::expected<TokenInfo, std::string>> {
    // The set read just before is cached in manager, so this second read does not go back to the
    // store.
    auto again = manager.get_token_info();
    if (!again) co_return std::unexpected(std::move(again.error()));
    if (!*again) co_return std::unexpected(std::string(kNoTokenToRefresh));
    if (!(*again)->refresh_token) {
      auto cleared = manager.clear_tokens();
      if (!cleared) co_return std::unexpected(std::move(cleared.error()));
      co_return std::unexpected(std::string(kNoRefreshToken));
    }
    // The endpoint URL comes from options, not from the sign-in settings, even though the
    // client_id does.
    const GoogleTokenEndpoint endpoint(options.google_token_url, options.clock);
    auto renewing = endpoint.refresh(settings->client_id, **again);
    auto renewed = co_await std::move(renewing);
    if (!renewed) {
      if (renewed.error().refused()) {
        auto cleared = manager.clear_tokens();
        // When clearing after a refusal fails, the clear error replaces the endpoint's refusal
        // message.
        if (!cleared) co_return std::unexpected(std::move(cleared.error()));
      }
      co_return std::unexpected(std::move(renewed.error().message));
    }
    auto saved = manager.save_token_info(renewed->info);
    if (!saved) co_return std::unexpected(std::move(saved.error()));
    co_return std::move(renewed->info);
  };
  auto renewal = renew();
  auto renewed = co_await std::move(renewal);
  // Every renewal failure, including the missing-set and missing-refresh-token cases, carries the
  // auto-refresh prefix.
  if (!renewed) co_return std::unexpected(fmt::format("自動トークン更新に失敗しました: {}", renewed.error()));

  shared::logging::print_line(
      fmt::format("トークンが自動更新されました。新しい有効期限: {}", display_time_text(renewed->expires_at)));
  // Unlike refresh_token, expires_in is recomputed here from the stored expires_at with a fresh
  // clock reading.
  co_return token_response(*renewed, remaining_seconds(renewed->expires_at, options.clock()));
}

std::expected<ReauthenticationRequest, std::string> handle_token_refresh_failure(std::string_view error_message) {
  // The Google set is cleared before any classification; if clearing fails, only that error is
  // returned.
  auto cleared = SecureStorage::open().clear_google_token_info();
  if (!cleared) return std::unexpected(std::move(cleared.error()));

  const auto has = [error_message](std::string_view part) {
    return error_message.find(part) != std::string_view::npos;
  };
  ReauthenticationRequest request;
  // The first matching substring picks the type, in this order: invalid refresh token or expired,
  // network, rate limit, server error, authentication failure, and otherwise unknown_error.
  if (has("リフレッシュトークンが無効") || has("期限切れ")) {
    request.error_type = "token_expired";
    request.user_message = "認証の有効期限が切れました。再度ログインしてください。";
  } else if (has("ネットワーク")) {
    request.error_type = "network_error";
    request.user_message = "ネットワーク接続に問題があります。接続を確認してから再度お試しください。";
  } else if (has("レート制限")) {
    request.error_type = "rate_limit";
    request.user_message = "一時的にアクセスが制限されています。しばらく待ってから再度お試しください。";
  } else if (has("サーバーエラー")) {
    request.error_type = "server_error";
    request.user_message = "サーバーで一時的な問題が発生しています。しばらく待ってから再度お試しください。";
  } else if (has("認証に失敗")) {
    request.error_type = "auth_failed";
    request.user_message = "認証に問題が発生しました。再度ログインしてください。";
  } else {
    request.error_type = "unknown_error";
    request.user_message = "認証に問題が発生しました。再度ログインしてください。";
  }
  // The retry delay is chosen by its own order (rate limit 300 s, server error 60 s, network 30
  // s), so it can differ from the type; every other type leaves it empty.
  if (has("レート制限")) {
    request.retry_after_seconds = 300;
  } else if (has("サーバーエラー")) {
    request.retry_after_seconds = 60;
  } else if (has("ネットワーク")) {
    request.retry_after_seconds = 30;
  }
  // The full incoming text is kept unaltered for diagnostics, next to the fixed user message.
  request.technical_message = std::string(error_message);
  return request;
}

}  // namespace veltrin_lib::features::oauth
