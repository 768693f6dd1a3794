/*
 * Keeps an API session usable from what SecureStorage holds: the API JWT, the product refresh
 * token, a cached user profile and, from older sign-ins, a Google refresh token. restore_session
 * tries these in a fixed order. First it accepts a stored profile with an unexpired JWT. Then it
 * tries the product refresh token through ApiClient::refresh_jwt. Only when that token is absent
 * does it try the Google refresh token: it trades it at Google's token endpoint and posts the
 * resulting access token to auth/google/refresh. Two JWT readers exist: decode_jwt_expiry reads
 * only the payload's exp and serves restore_session and get_login_status, while jwt_expiry_info
 * also checks the header and the required claims and serves the automatic refresh. Every function
 * that touches storage opens SecureStorage itself, so the functions share state only through the
 * stored keys.
 */
#include "features/oauth/session/session.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "features/oauth/oauth_names.hpp"
#include "features/oauth/session/google_token_endpoint.hpp"
#include "shared/api_client.hpp"
#include "shared/logging.hpp"
#include "shared/secure_storage.hpp"

namespace veltrin_lib::features::oauth {
using namespace names;
namespace {

constexpr std::string_view kTarget = kCommandsTarget;
// Error text used when an API answer's access token does not have three non-empty dot-separated
// parts.
constexpr const char* kNotJwt = "受信したトークンがJWT形式ではありません";
// A token with 1 to 300 seconds left counts as expiring soon; at 0 or less it counts as expired
// instead.
constexpr std::int64_t kSoonSeconds = 300;

// Always yields at least one part, keeping empty ones: "a.b.c" gives three parts, "a..c" gives
// "a", "" and "c", and "" gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// URL-safe alphabet, no padding ("=" is a foreign byte), no stray trailing bits.
std::expected<std::string, std::string> base64url_decode(std::string_view text) {
  // One leftover character carries only 6 bits, too few for a byte, so such a length can never
  // decode.
  if (text.size() % 4 == 1) return std::unexpected(std::string("Invalid input length"));
  // Enough room for every full group of four characters (3 bytes each) plus at most 2 bytes from a
  // trailing group of two or three; for example, 6 characters get 5 bytes where 4 are needed.
  std::string out(text.size() / 4 * 3 + 2, '\0');
  // libsodium takes bytes above 0x7F for letters of the alphabet: the first of them ends its input.
  const auto ascii = static_cast<std::size_t>(
      std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }) -
      text.begin());
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer the decoder stops at the first foreign byte instead of failing.
  const int decoded = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), ascii,
                                        nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The decoder stopped before the end, either at a character outside the URL-safe alphabet (such
  // as "=" or ".") or at the first byte above 0x7F cut off above; that byte and its offset are
  // reported.
  if (const auto offset = static_cast<std::size_t>(end - text.data()); offset != text.size()) {
    return std::unexpected(
        fmt::format("Invalid byte {}, offset {}.", static_cast<unsigned char>(text[offset]), offset));
  }
  // All input was consumed but the decode still failed, which points at the final character (for
  // example, leftover bits that are not zero), so the last symbol is blamed.
  if (decoded != 0) {
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text.back()), text.size() - 1));
  }
  // Drops the spare bytes reserved above, keeping only what was actually decoded.
  out.resize(length);
  return out;
}

// Turns any exception thrown by shared::parse_bounded into its what() text, so callers handle only
// std::expected.
std::expected<Json, std::string> parse_json(std::string_view bytes) {
  try {
    return shared::parse_bounded(bytes);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Unsigned values are tested first, so anything above INT64_MAX (such as 9223372036854775808)
// gives nothing instead of wrapping. Floating-point numbers, strings and other kinds also give
// nothing.
std::optional<std::int64_t> as_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Subtraction can overflow only when the signs differ, and a negative b then pushes the result
// upward. For example, INT64_MAX minus -1 clamps to INT64_MAX and INT64_MIN minus 1 clamps to
// INT64_MIN.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// -INT64_MIN cannot be represented, so it becomes INT64_MAX; this is used to print how many
// seconds ago a token expired.
std::int64_t saturating_neg(std::int64_t a) {
  return a == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -a;
}

// std::chrono's years end at ±32767; the Gregorian calendar repeats every 400 years
// (146097 days), so farther dates are moved by whole cycles into that range and back.
constexpr std::int64_t kCycleYears = 400;
constexpr std::int64_t kCycleDays = 146097;

// Rounds toward negative infinity for a positive b, where plain "/" rounds toward zero:
// floor_div(-1, 400) is -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// Shifts the year into std::chrono's range by whole 400-year cycles counted from 1970, then adds
// the cycles back as days. For year 262142 there are 650 cycles, so it computes 2142-12-31 and
// adds 650 * 146097 days. For -262143 there are -661 cycles, so it computes year 2257.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  namespace chrono = std::chrono;
  const std::int64_t cycles = floor_div(year - 1970, kCycleYears);
  const chrono::year_month_day date{chrono::year{static_cast<int>(year - cycles * kCycleYears)}, chrono::month{month},
                                    chrono::day{day}};
  return chrono::sys_days{date}.time_since_epoch().count() + cycles * kCycleDays;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// Moves the day count into one cycle starting at 1970-01-01 (0 to 146096 days), reads the date
// there and adds the cycles back as years. For example, day -1 becomes day 146096, which is
// 2369-12-31, and subtracting 400 years gives 1969-12-31.
Civil civil_from_days(std::int64_t days) {
  namespace chrono = std::chrono;
  const std::int64_t cycles = floor_div(days, kCycleDays);
  const chrono::year_month_day date{chrono::sys_days{chrono::days{days - cycles * kCycleDays}}};
  return {static_cast<int>(date.year()) + cycles * kCycleYears, static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day())};
}

// The instants a calendar date of years -262143 to 262142 can name.
constexpr std::int64_t kMinYear = -262143;
constexpr std::int64_t kMaxYear = 262142;

// The bounds are computed on first use and run from 00:00:00 on 1 January of kMinYear to 23:59:59
// on 31 December of kMaxYear. An exp outside them is refused by jwt_expiry_info before it reaches
// sys_seconds or format_utc_seconds.
bool representable(std::int64_t unix_seconds) {
  static const std::int64_t lowest = days_from_civil(kMinYear, 1, 1) * 86400;
  static const std::int64_t highest = days_from_civil(kMaxYear, 12, 31) * 86400 + 86399;
  return unix_seconds >= lowest && unix_seconds <= highest;
}

// Floors rather than truncates, so an instant half a second before the epoch gives -1, not 0.
std::int64_t floor_unix_seconds(std::chrono::system_clock::time_point now) {
  return std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
}

// What a JWT header must look like for the reader: an object naming a known algorithm, its
// registered members of their proper kinds.
std::expected<void, std::string> check_header(std::string_view encoded) {
  auto bytes = base64url_decode(encoded);
  if (!bytes) return std::unexpected(fmt::format("Base64 error: {}", bytes.error()));
  auto header = parse_json(*bytes);
  if (!header) return std::unexpected(fmt::format("JSON error: {}", header.error()));
  if (!header->is_object()) return std::unexpected(std::string("JSON error: invalid type, expected struct Header"));
  static const std::vector<std::string> kAlgorithms = {"HS256", "HS384", "HS512", "ES256", "ES384", "RS256",
                                                       "RS384", "RS512", "PS256", "PS384", "PS512", "EdDSA"};
  auto alg = header->find("alg");
  if (alg == header->end()) return std::unexpected(std::string("JSON error: missing field `alg`"));
  if (!alg->is_string() ||
      std::find(kAlgorithms.begin(), kAlgorithms.end(), alg->get<std::string>()) == kAlgorithms.end()) {
    return std::unexpected(std::string("JSON error: unknown variant of `alg`"));
  }
  // Each of these optional members must be a string when present and not null; a number here fails
  // the header.
  for (const char* key : {"typ", "cty", "jku", "kid", "x5u", "x5t", "x5t#S256"}) {
    auto it = header->find(key);
    if (it != header->end() && !it->is_null() && !it->is_string()) {
      return std::unexpected(fmt::format("JSON error: invalid type for `{}`, expected a string", key));
    }
  }
  if (auto x5c = header->find("x5c"); x5c != header->end() && !x5c->is_null()) {
    bool ok = x5c->is_array() && std::all_of(x5c->begin(), x5c->end(), [](const Json& v) { return v.is_string(); });
    if (!ok) return std::unexpected(std::string("JSON error: invalid type for `x5c`, expected a sequence"));
  }
  if (auto jwk = header->find("jwk"); jwk != header->end() && !jwk->is_null() && !jwk->is_object()) {
    return std::unexpected(std::string("JSON error: invalid type for `jwk`, expected struct Jwk"));
  }
  return {};
}

// The claims the product JWT must carry; returns exp.
std::expected<std::int64_t, std::string> read_claims(const Json& claims) {
  if (!claims.is_object()) return std::unexpected(std::string("JSON error: invalid type, expected struct Claims"));
  auto exp = claims.find("exp");
  if (exp == claims.end()) return std::unexpected(std::string("Missing required claim: exp"));
  // An audience is refused when none is expected.
  if (auto aud = claims.find("aud"); aud != claims.end()) {
    bool parsed = aud->is_string() || (aud->is_array() && std::all_of(aud->begin(), aud->end(),
                                                                      [](const Json& v) { return v.is_string(); }));
    if (parsed) return std::unexpected(std::string("InvalidAudience"));
  }
  for (const char* key : {"sub", "email"}) {
    auto it = claims.find(key);
    if (it == claims.end()) return std::unexpected(fmt::format("JSON error: missing field `{}`", key));
    if (!it->is_string())
      return std::unexpected(fmt::format("JSON error: invalid type for `{}`, expected a string", key));
  }
  if (auto name = claims.find("name"); name != claims.end() && !name->is_null() && !name->is_string()) {
    return std::unexpected(std::string("JSON error: invalid type for `name`, expected a string"));
  }
  auto iat = claims.find("iat");
  if (iat == claims.end()) return std::unexpected(std::string("JSON error: missing field `iat`"));
  for (const auto& [key, value] : {std::pair{"exp", exp}, std::pair{"iat", iat}}) {
    if (!as_i64(*value)) return std::unexpected(fmt::format("JSON error: invalid type for `{}`, expected i64", key));
  }
  return *as_i64(*exp);
}

// Tests and callers can pin the time through options.clock; without one the system clock is read.
std::chrono::system_clock::time_point now_of(const SessionOptions& options) {
  return options.clock ? options.clock() : std::chrono::system_clock::now();
}

// Injected settings take precedence; otherwise a config manager is created and reads the settings
// from the environment, and either step's error is passed up as text.
std::expected<OAuthConfig, std::string> settings_of(const SessionOptions& options) {
  if (options.settings) return options.settings();
  auto manager = OAuthConfigManager::create();
  if (!manager) return std::unexpected(manager.error());
  return manager->get_oauth_config_from_env();
}

// The API's own "this token is refused" answers (a 4xx status); transport failures and server
// errors may pass, so the refresh token is kept for them.
bool definitive_refusal(const shared::api_client::ApiError& error) {
  // Callers remove the stored JwtRefresh only when this returns true, so a failed request of
  // another kind leaves the token in place for a later attempt.
  return shared::api_client::is_refusal(error.kind);
}

// Logs and builds the result that asks for a new login: the same result shape that
// session_restored fills with true, false and a profile, here with false, true, a message and no
// profile.
SessionRestoreResult restore_failed() {
  logging::info(kTarget, "❌ セッション復元に失敗。再ログインが必要です。");
  return SessionRestoreResult{false, true, "再ログインが必要です: 有効なセッション情報が見つかりません", std::nullopt};
}

// Google's token endpoint, refresh-token grant; the new Google access token or nothing.
asio::awaitable<std::optional<std::string>> google_access_token(const OAuthConfig& settings,
                                                                const std::string& refresh_token) {
  // Built from settings.token_url with the default system clock; the clock is never read on this
  // path.
  const google_token_endpoint::GoogleTokenEndpoint endpoint(settings.token_url);
  auto posting = endpoint.post_refresh_grant(settings.client_id, refresh_token);
  auto answer = co_await std::move(posting);
  // Every failure here (no answer, a bad status, unparsable JSON or a missing string access_token)
  // collapses into nothing, and the caller logs one warning for all of them.
  if (!answer) co_return std::nullopt;
  auto body = parse_json(*answer);
  if (!body || !body->is_object()) co_return std::nullopt;
  auto token = body->find("access_token");
  if (token == body->end() || !token->is_string()) co_return std::nullopt;
  co_return token->get<std::string>();
}

using Restore = std::expected<SessionRestoreResult, std::string>;
// Set when a step decided the outcome; empty means "go on with the next step".
using Step = std::expected<std::optional<SessionRestoreResult>, std::string>;

// Step 3: the product's own refresh token.
asio::awaitable<Step> restore_with_own_token(const SecureStorage& store, const std::string& refresh_token,
                                             const SharedHttpClient& http, const SessionOptions& options) {
  // Whatever happens, this step decides the outcome or returns an error; it never returns an empty
  // Step, so restore_session does not go on to the Google token after it.
  logging::info(kTarget, "🔑 独自リフレッシュトークンが見つかりました");
  auto settings = settings_of(options);
  if (!settings) co_return std::unexpected(settings.error());
  auto api = ApiClient::create(settings->api_base_url, http);
  if (!api) co_return std::unexpected(api.error());
  auto renewed = co_await api->refresh_jwt(refresh_token);
  // Either a failed request or an access token that is not three-part ends the restore here.
  if (!renewed || !is_jwt_format(renewed->access_token)) {
    logging::warn(kTarget, "⚠️ 独自リフレッシュトークンによるJWT再取得に失敗: {}",
                  renewed ? std::string(kNotJwt) : renewed.error().message);
    // The refresh token is removed only for a definitive refusal; after a non-JWT answer or a
    // transport failure it stays stored. The removal's own result is ignored.
    if (!renewed && definitive_refusal(renewed.error())) (void)store.remove_key(Key::JwtRefresh);
    co_return std::optional(restore_failed());
  }
  logging::info(kTarget, "✅ 独自リフレッシュトークンによるJWT再取得に成功");
  // The new JWT is written first. If a later write fails, the error is returned, but this JWT
  // stays stored.
  if (auto r = store.set_string(Key::ApiJwt, renewed->access_token); !r) co_return std::unexpected(r.error());
  // When the answer rotates the refresh token, the new one replaces the stored one; otherwise the
  // stored one is kept.
  if (renewed->refresh_token) {
    if (auto r = store.set_string(Key::JwtRefresh, *renewed->refresh_token); !r) co_return std::unexpected(r.error());
    logging::info(kTarget, "🔄 リフレッシュトークンをローテーションしました");
  }
  if (renewed->user) {
    if (auto r = store.save_user_profile(*renewed->user); !r) co_return std::unexpected(r.error());
    logging::info(kTarget, "✅ セッション復元成功（JWT再取得）: {} ({})", renewed->user->name, renewed->user->email);
    co_return std::optional(session_restored(*renewed->user));
  }
  // The answer had no user, so the cached profile is used. Without a cached profile the restore
  // fails even though a new JWT was just stored.
  auto cached = store.load_user_profile();
  if (!cached) co_return std::unexpected(cached.error());
  if (!*cached) co_return std::optional(restore_failed());
  logging::info(kTarget, "✅ セッション復元成功（キャッシュプロフィール使用）: {} ({})", (*cached)->name,
                (*cached)->email);
  co_return std::optional(session_restored(**cached));
}

// Step 4: an older sign-in's Google refresh token.
asio::awaitable<Step> restore_with_google_token(const SecureStorage& store, const SharedHttpClient& http,
                                                const SessionOptions& options) {
  auto google_refresh = store.get_string(Key::GoogleRefreshToken);
  if (!google_refresh) co_return std::unexpected(google_refresh.error());
  // No Google refresh token means this step has nothing to decide, and restore_session then ends
  // in restore_failed.
  if (!*google_refresh) co_return std::optional<SessionRestoreResult>{};
  logging::info(kTarget, "🔄 Googleリフレッシュトークンでの復元を試みます（後方互換）...");
  auto settings = settings_of(options);
  if (!settings) co_return std::unexpected(settings.error());
  // Returns an empty Step rather than restore_failed(), so every Google-path failure still ends in
  // restore_session's restore_failed call. The Google refresh token is never removed here.
  auto failed = [] {
    logging::warn(kTarget, "⚠️ Googleリフレッシュトークンでの復元に失敗");
    return std::optional<SessionRestoreResult>{};
  };

  auto google_token = co_await google_access_token(*settings, **google_refresh);
  if (!google_token) co_return failed();
  auto api = ApiClient::create(settings->api_base_url, http);
  if (!api) co_return std::unexpected(api.error());
  // The API receives the Google access token as a bearer token, with an empty JSON object as the
  // body.
  shared::http_client::Headers headers = {{"Authorization", "Bearer " + *google_token},
                                          {"Content-Type", "application/json"}};
  auto answer = co_await api->send_request(shared::api_client::HttpMethod::Post, "auth/google/refresh", Json::object(),
                                           std::move(headers));
  if (!answer) co_return failed();
  auto renewed = shared::api_client::read_auth_response(answer->data, 3600);
  if (!is_jwt_format(renewed.access_token)) co_return failed();

  if (auto r = store.set_string(Key::ApiJwt, renewed.access_token); !r) co_return std::unexpected(r.error());
  // Storing a product refresh token here means the next restore takes step 3 instead of this step.
  if (renewed.refresh_token) {
    if (auto r = store.set_string(Key::JwtRefresh, *renewed.refresh_token); !r) co_return std::unexpected(r.error());
    logging::info(kTarget, "✅ 独自リフレッシュトークンに移行しました");
  }
  if (renewed.user) {
    if (auto r = store.save_user_profile(*renewed.user); !r) co_return std::unexpected(r.error());
    logging::info(kTarget, "✅ セッション復元成功（Google後方互換）: {} ({})", renewed.user->name, renewed.user->email);
    co_return std::optional(session_restored(*renewed.user));
  }
  auto cached = store.load_user_profile();
  if (!cached) co_return std::unexpected(cached.error());
  // Unlike step 3, a missing cached profile yields an empty Step here, which still ends in
  // restore_failed.
  if (!*cached) co_return failed();
  co_return std::optional(session_restored(**cached));
}

}  // namespace

void to_json(Json& j, const TokenResponse& response) { write_members(j, response); }

// The four plain states serialize as bare strings. Error serializes as an object whose "Error"
// member holds status.error, so {"Error": "text"}.
void to_json(Json& j, const LoginStatus& status) {
  switch (status.kind) {
    case LoginStatus::Kind::NotLoggedIn: j = "NotLoggedIn"; return;
    case LoginStatus::Kind::LoggingIn: j = "LoggingIn"; return;
    case LoginStatus::Kind::LoggedIn: j = "LoggedIn"; return;
    case LoginStatus::Kind::TokenExpired: j = "TokenExpired"; return;
    case LoginStatus::Kind::Error: j = Json{{"Error", status.error}}; return;
  }
}

void to_json(Json& j, const SessionRestoreResult& result) { write_members(j, result); }

SessionRestoreResult session_restored(UserProfile profile) {
  return SessionRestoreResult{true, false, "セッションを復元しました。", std::move(profile)};
}

// Only the shape is checked, not base64 or JSON: "a.b.c" passes, while "a..c" and "a.b.c.d" fail.
bool is_jwt_format(std::string_view token) {
  auto parts = split_dots(token);
  return parts.size() == 3 && std::none_of(parts.begin(), parts.end(), [](auto p) { return p.empty(); });
}

// This reader ignores the header and the signature and accepts any payload with an integer exp. A
// payload that is not an object, or whose exp is not an i64, is reported as having no exp claim.
std::expected<JwtExpiry, std::string> decode_jwt_expiry(std::string_view token,
                                                        std::chrono::system_clock::time_point now) {
  auto parts = split_dots(token);
  if (parts.size() != 3) return std::unexpected(fmt::format("無効なJWT形式です（パート数: {}）", parts.size()));
  auto bytes = base64url_decode(parts[1]);
  if (!bytes) return std::unexpected(fmt::format("JWTペイロードのデコードに失敗: {}", bytes.error()));
  auto payload = parse_json(*bytes);
  if (!payload) return std::unexpected(fmt::format("JWTペイロードの解析に失敗: {}", payload.error()));
  std::optional<std::int64_t> exp;
  if (payload->is_object()) {
    if (auto it = payload->find("exp"); it != payload->end()) exp = as_i64(*it);
  }
  if (!exp) return std::unexpected(std::string("JWTにexpクレームがありません"));
  JwtExpiry expiry;
  // Uses the floored current second: for exp 1000 at 999.5 s, the remaining time is 1000 - 999 =
  // 1, so the token counts as expiring soon rather than expired. The subtraction saturates, so an
  // extreme exp cannot overflow.
  expiry.remaining_seconds = saturating_sub(*exp, floor_unix_seconds(now));
  expiry.is_expired = expiry.remaining_seconds <= 0;
  expiry.expiring_soon = expiry.remaining_seconds > 0 && expiry.remaining_seconds <= kSoonSeconds;
  return expiry;
}

// This is the stricter reader: the header must pass check_header, the claims must pass
// read_claims, and exp must fall in the calendar range. The signature segment is never read.
std::expected<JwtExpiryInfo, std::string> jwt_expiry_info(std::string_view token,
                                                          std::chrono::system_clock::time_point now) {
  auto reader_failure = [](const std::string& e) {
    return std::unexpected(fmt::format("JWTのデコードに失敗しました: {}", e));
  };
  // Signature after the last dot, payload before it, the header is everything in front.
  auto last = token.rfind('.');
  if (last == std::string_view::npos) return reader_failure("InvalidToken");
  auto message = token.substr(0, last);
  auto second = message.rfind('.');
  if (second == std::string_view::npos) return reader_failure("InvalidToken");
  if (auto header = check_header(message.substr(0, second)); !header) return reader_failure(header.error());
  auto bytes = base64url_decode(message.substr(second + 1));
  if (!bytes) return reader_failure(fmt::format("Base64 error: {}", bytes.error()));
  auto claims = parse_json(*bytes);
  if (!claims) return reader_failure(fmt::format("JSON error: {}", claims.error()));
  auto exp = read_claims(*claims);
  if (!exp) return reader_failure(exp.error());
  // This error is the only one without the decode-failure prefix, so callers can tell an
  // out-of-range exp from a malformed token.
  if (!representable(*exp)) return std::unexpected(std::string("無効な有効期限タイムスタンプです"));

  JwtExpiryInfo info;
  info.expires_at = std::chrono::sys_seconds{std::chrono::seconds{*exp}};
  // Whole seconds from the current instant, truncated toward zero.
  const std::int64_t whole = floor_unix_seconds(now);
  const bool fraction = std::chrono::floor<std::chrono::seconds>(now) != now;
  const std::int64_t difference = *exp - whole;  // both far inside the 64-bit range
  // Truncates the true difference toward zero. For exp 1000 at 999.5 s, the difference is 1, minus
  // 1 gives 0, so the token is expired, where decode_jwt_expiry says 1. At 1001.5 s the difference
  // is -1 and stays -1, which is -1.5 truncated.
  info.remaining_seconds = fraction && difference > 0 ? difference - 1 : difference;
  info.is_expired = info.remaining_seconds < 1;
  info.expiring_soon = info.remaining_seconds >= 1 && info.remaining_seconds <= kSoonSeconds;
  return info;
}

// Flooring to days keeps the time of day non-negative before the epoch. civil_from_days handles
// years beyond std::chrono's range.
std::string format_utc_seconds(std::chrono::sys_seconds when) {
  const auto midnight = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::hh_mm_ss time{when - midnight};
  const auto date = civil_from_days(midnight.time_since_epoch().count());
  // Years above 9999 get a "+" sign, negative years get "-" with at least four digits, and the
  // rest are zero-padded to four digits: 12345 gives "+12345", -5 gives "-0005" and 1970 gives
  // "1970".
  std::string year = date.year > 9999 ? fmt::format("+{}", date.year)
                     : date.year < 0  ? fmt::format("-{:04}", -date.year)
                                      : fmt::format("{:04}", date.year);
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02} UTC", year, date.month, date.day, time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// The renewed token is checked for shape and expiry before anything is written, so an unusable
// answer never replaces the stored JWT. A failure of the request itself may still remove
// JwtRefresh.
asio::awaitable<std::expected<TokenResponse, std::string>> refresh_jwt_with_own_token(const SharedHttpClient& http,
                                                                                      SessionOptions options) {
  auto store = SecureStorage::open();
  auto refresh_token = store.get_string(Key::JwtRefresh);
  if (!refresh_token) co_return std::unexpected(refresh_token.error());
  if (!*refresh_token)
    co_return std::unexpected(std::string("リフレッシュトークンが見つかりません。再ログインが必要です。"));
  auto settings = settings_of(options);
  if (!settings) co_return std::unexpected(settings.error());
  logging::info(kTarget, "独自リフレッシュトークンを使用してJWTを更新中...");
  auto api = ApiClient::create(settings->api_base_url, http);
  if (!api) co_return std::unexpected(api.error());

  auto renewed = co_await api->refresh_jwt(**refresh_token);
  if (!renewed) {
    logging::error(kTarget, "独自リフレッシュトークンによるJWT取得に失敗: {}", renewed.error().message);
    if (definitive_refusal(renewed.error())) (void)store.remove_key(Key::JwtRefresh);
    co_return std::unexpected(
        fmt::format("JWTの更新に失敗しました。再ログインが必要です: {}", renewed.error().message));
  }
  logging::info(kTarget, "独自リフレッシュトークンによるJWT取得に成功しました");
  if (!is_jwt_format(renewed->access_token)) co_return std::unexpected(std::string(kNotJwt));
  // The strict reader runs here. A JWT missing sub, email or iat, or one that carries an aud,
  // fails the refresh even though the server issued it.
  auto expiry = jwt_expiry_info(renewed->access_token, now_of(options));
  if (!expiry) co_return std::unexpected(expiry.error());
  logging::info(kTarget, "新しいJWTの有効期限: {} (残り{}秒)", format_utc_seconds(expiry->expires_at),
                expiry->remaining_seconds);

  if (auto r = store.set_string(Key::ApiJwt, renewed->access_token); !r) co_return std::unexpected(r.error());
  logging::info(kTarget, "新しいJWTを保存しました");
  if (renewed->refresh_token) {
    if (auto r = store.set_string(Key::JwtRefresh, *renewed->refresh_token); !r) co_return std::unexpected(r.error());
    logging::info(kTarget, "リフレッシュトークンをローテーションしました");
  }
  if (renewed->user) {
    if (auto r = store.save_user_profile(*renewed->user); !r) co_return std::unexpected(r.error());
    logging::info(kTarget, "ユーザープロフィールを更新しました");
  }
  // The lifetime passed on is the remaining time read from the new JWT, not a lifetime from the
  // server, and the scope is always "openid email profile".
  co_return TokenResponse{renewed->access_token, renewed->refresh_token, expiry->remaining_seconds, renewed->token_type,
                          "openid email profile"};
}

asio::awaitable<Restore> restore_session(SharedHttpClient http, SessionOptions options) {
  auto store = SecureStorage::open();
  logging::info(kTarget, "🔄 セッション復元を開始...");
  auto jwt = store.get_string(Key::ApiJwt);
  if (!jwt) co_return std::unexpected(jwt.error());
  logging::info(kTarget, "📦 API JWTトークン: {}", *jwt ? "あり" : "なし");

  // Step 2: a stored profile with a JWT that has not expired.
  auto profile = store.load_user_profile();
  // A profile that cannot be read is deleted and the restore continues with the refresh tokens,
  // rather than failing.
  if (!profile) {
    logging::warn(kTarget,
                  "⚠️ プロフィールのデシリアライズに失敗: {} - 古いデータを削除します",
                  profile.error());
    (void)store.remove_key(Key::UserProfile);
  } else if (!*profile) {
    logging::info(kTarget, "❌ プロフィールが見つかりません");
  } else {
    const UserProfile& user = **profile;
    logging::info(kTarget, "📦 プロフィールが見つかりました: {} ({})", user.name, user.email);
    if (!*jwt) {
      logging::warn(kTarget, "⚠️ プロフィールはあるがJWTトークンがありません");
    } else {
      // The JWT is read from storage again rather than reused from above; a read error here aborts
      // the whole restore.
      auto again = store.get_string(Key::ApiJwt);
      if (!again) co_return std::unexpected(again.error());
      auto expiry = decode_jwt_expiry(again->value_or(""), now_of(options));
      // A JWT whose expiry cannot be read does not block the restore; the profile alone is enough.
      if (!expiry) {
        logging::warn(kTarget,
                      "⚠️ JWT有効期限チェックでエラー: {} - "
                      "プロフィールは存在するため復元を試みます",
                      expiry.error());
        logging::info(kTarget, "✅ セッション復元成功（JWT検証スキップ）: {} ({})", user.name, user.email);
        co_return session_restored(user);
      }
      // Only an expired JWT goes on to step 3. A JWT that is expiring soon still restores the
      // session here.
      if (expiry->is_expired) {
        logging::info(kTarget, "⏰ JWTトークンが期限切れです（{}秒前）", saturating_neg(expiry->remaining_seconds));
      } else {
        logging::info(kTarget, "✅ JWTトークンは有効です（残り{}秒）", expiry->remaining_seconds);
        logging::info(kTarget, "✅ セッション復元成功: {} ({})", user.name, user.email);
        co_return session_restored(user);
      }
    }
  }

  // Step 3, and step 4 only when no product refresh token is stored.
  logging::info(kTarget, "🔄 独自リフレッシュトークンでの復元を試みます...");
  auto refresh_token = store.get_string(Key::JwtRefresh);
  if (!refresh_token) co_return std::unexpected(refresh_token.error());
  Step decided;
  // The Google token is tried only when no product refresh token is stored; a failed step 3 does
  // not fall back to it.
  if (*refresh_token) {
    decided = co_await restore_with_own_token(store, **refresh_token, http, options);
  } else {
    logging::info(kTarget, "❌ 独自リフレッシュトークンが見つかりません");
    decided = co_await restore_with_google_token(store, http, options);
  }
  if (!decided) co_return std::unexpected(decided.error());
  // A decided step is returned as it stands. An empty one, from the Google path, ends in
  // restore_failed.
  if (*decided) co_return std::move(**decided);
  co_return restore_failed();
}

// Uses the lenient decode_jwt_expiry and never produces the Error kind. An undecodable JWT counts
// as TokenExpired, and an expiring-soon JWT still counts as LoggedIn.
std::expected<LoginStatus, std::string> get_login_status(SessionOptions options) {
  auto store = SecureStorage::open();
  auto jwt = store.get_string(Key::ApiJwt);
  if (!jwt) return std::unexpected(jwt.error());
  if (!*jwt) {
    logging::print_line("❌ JWTトークンが見つかりません");
    return LoginStatus{LoginStatus::Kind::NotLoggedIn, {}};
  }
  logging::print_line(fmt::format("✅ API JWTトークンが見つかりました (長さ: {})", (*jwt)->size()));
  auto expiry = decode_jwt_expiry(**jwt, now_of(options));
  if (!expiry) {
    logging::print_line(fmt::format("⚠️ JWT有効期限チェックでエラー: {}", expiry.error()));
    return LoginStatus{LoginStatus::Kind::TokenExpired, {}};
  }
  if (expiry->is_expired) {
    logging::print_line(fmt::format("⚠️ JWTトークンが期限切れです（{}秒前）",
                                    saturating_neg(expiry->remaining_seconds)));
    return LoginStatus{LoginStatus::Kind::TokenExpired, {}};
  }
  if (expiry->expiring_soon) {
    logging::print_line(fmt::format("⚠️ JWTトークンがまもなく期限切れです（残り{}秒）",
                                    expiry->remaining_seconds));
  } else {
    logging::print_line(fmt::format("✅ JWTトークンは有効です（残り{}秒）", expiry->remaining_seconds));
  }
  return LoginStatus{LoginStatus::Kind::LoggedIn, {}};
}

// Only the three-part shape is checked, not the expiry. A stored value of another shape is
// deleted, and nothing is returned in its place.
std::expected<std::optional<std::string>, std::string> get_access_token() {
  logging::info(kTarget, "get_access_token: トークン取得を開始");
  auto store = SecureStorage::open();
  logging::info(kTarget, "セキュアストレージからapi_jwt_tokenを取得中...");
  auto jwt = store.get_string(Key::ApiJwt);
  if (!jwt) return std::unexpected(jwt.error());
  if (!*jwt) {
    logging::warn(kTarget, "❌ api_jwt_tokenが見つかりません。APIサーバー経由でログインしてください。");
    return std::optional<std::string>{};
  }
  const std::string& token = **jwt;
  logging::info(kTarget, "api_jwt_tokenが見つかりました。長さ: {}", token.size());
  if (is_jwt_format(token)) {
    logging::info(kTarget, "取得したJWTトークン: 長さ={}, パート数={}", token.size(), split_dots(token).size());
    logging::info(kTarget, "✅ 有効なJWTトークンを返します");
    return *jwt;
  }
  logging::warn(kTarget, "保存されているapi_jwt_tokenがJWT形式ではありません。トークンを削除します。");
  if (auto removed = store.remove_key(Key::ApiJwt); !removed) return std::unexpected(removed.error());
  logging::warn(kTarget, "❌ 有効なJWTトークンが見つかりません。APIサーバー経由で再ログインしてください。");
  return std::optional<std::string>{};
}

// Uses the strict jwt_expiry_info, so a stored JWT that fails its checks is an error and no
// refresh is attempted. With exp 1300, a clock at 1000.0 leaves exactly 300 seconds and triggers a
// refresh, while 999.0 leaves 301 seconds and returns nothing.
asio::awaitable<std::expected<std::optional<TokenResponse>, std::string>> auto_refresh_jwt_if_needed(
    SharedHttpClient http, SessionOptions options) {
  auto store = SecureStorage::open();
  auto jwt = store.get_string(Key::ApiJwt);
  if (!jwt) co_return std::unexpected(jwt.error());
  if (!*jwt) {
    logging::info(kTarget, "JWTトークンが見つかりません");
    co_return std::optional<TokenResponse>{};
  }
  auto expiry = jwt_expiry_info(**jwt, now_of(options));
  if (!expiry) {
    logging::error(kTarget, "JWT有効期限チェックに失敗: {}", expiry.error());
    co_return std::unexpected(fmt::format("JWT有効期限チェックに失敗しました: {}", expiry.error()));
  }
  if (!expiry->is_expired && !expiry->expiring_soon) {
    logging::debug(kTarget, "JWTは有効です（残り{}秒）。更新不要。", expiry->remaining_seconds);
    co_return std::optional<TokenResponse>{};
  }
  logging::info(kTarget, "JWTが{}（残り{}秒）。自動更新を実行します。",
                expiry->is_expired ? "期限切れです" : "期限切れ間近です", expiry->remaining_seconds);
  auto renewed = co_await refresh_jwt_with_own_token(http, options);
  if (!renewed) {
    logging::error(kTarget, "JWTの自動更新に失敗: {}", renewed.error());
    co_return std::unexpected(fmt::format("JWTの自動更新に失敗しました: {}", renewed.error()));
  }
  logging::info(kTarget, "JWTの自動更新に成功しました");
  co_return std::optional(std::move(*renewed));
}

// Forwards to refresh_jwt_with_own_token with the same options; no Google token is read on this
// path.
asio::awaitable<std::expected<TokenResponse, std::string>> refresh_jwt_with_google_token(SharedHttpClient http,
                                                                                         SessionOptions options) {
  co_return co_await refresh_jwt_with_own_token(http, std::move(options));
}

}  // namespace veltrin_lib::features::oauth
