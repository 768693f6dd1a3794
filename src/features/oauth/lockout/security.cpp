/*
 * Counts authentication failures toward a lock-out, turns auth error descriptions into user-facing
 * error records, and audits for database credentials kept on the client. AuthFailureTracker keeps
 * an atomic count and the monotonic time of the last failure. A gap longer than kFailureWindow
 * restarts the count, reaching kViolationThreshold clears stored Google token info and reports a
 * 30-minute lock, and check_lockout clears the state once kLockoutDuration has passed since the
 * last failure. classify_auth_error builds messages, codes and retry hints from a type string and
 * an optional HTTP status, and handle_auth_error also logs the result.
 * verify_no_database_credentials looks up a fixed key list in secure storage and in the
 * environment.
 */
#include "features/oauth/lockout/security.hpp"

#include <fmt/format.h>

#include "shared/debug_form.hpp"
#include "shared/environment.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"
#include "shared/secure_storage.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::features::oauth::security {
using shared::json_records::writer::write_members;
namespace logging = shared::logging;
using shared::secure_storage::SecureStorage;

namespace {

constexpr const char* kUnlockedText = "ログイン可能です。";
constexpr const char* kWait = "しばらく待ってから再試行してください";
constexpr const char* kAdmin = "システム管理者に連絡してください";

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// ASCII-only upper-casing: bytes outside a to z, including UTF-8 bytes, are kept, so "db_config"
// becomes "DB_CONFIG".
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// ---- lock-out ----

void to_json(Json& j, const SecurityStatus& s) { write_members(j, s); }

void to_json(Json& j, const SecurityLockoutStatus& s) { write_members(j, s); }

AuthFailureTracker::AuthFailureTracker(MonotonicClock monotonic, WallClock wall)
    : monotonic_(std::move(monotonic)), wall_(std::move(wall)) {}

SecurityStatus AuthFailureTracker::record_failure(std::string_view error_type) {
  // The clock is read before the lock is taken, so a failure that waits for the lock keeps the
  // earlier time.
  auto now = monotonic_();
  // Held until the result is built, so that concurrent failures are counted one after the other.
  std::lock_guard lock(mutex_);
  // The count restarts only when time has moved strictly forward and the gap exceeds
  // kFailureWindow. The first failure, or a clock that did not advance, keeps the count.
  if (last_failure_ && now > *last_failure_ && now - *last_failure_ > kFailureWindow) count_.store(0);
  last_failure_ = now;
  // fetch_add returns the previous value, so the new count is that plus one: 0 becomes 1 on the
  // first failure.
  std::uint32_t count = count_.fetch_add(1) + 1;

  SecurityStatus status;
  status.failure_count = count;
  // Every failure at or past the threshold clears the token info again and moves lockout_until to
  // 30 minutes after the current wall time. A failed clear is only printed, and the status still
  // reports the violation.
  if (count >= kViolationThreshold) {
    auto cleared = SecureStorage::open().clear_google_token_info();
    if (!cleared)
      logging::print_error_line(fmt::format("セキュリティ違反時のトークンクリアに失敗: {}", cleared.error()));
    logging::print_error_line(
        fmt::format("セキュリティ違反を検出: {}回の認証失敗 (エラータイプ: {})", count, error_type));
    status.is_violation = true;
    status.lockout_until = wall_() + std::chrono::minutes(30);
    status.message = "セキュリティ上の理由により、一時的にログイン機能が無効化されました。30分後に再試行してください。";
    status.requires_admin_intervention = count >= kAdminThreshold;
  } else if (count >= 3) {
    status.message = fmt::format("認証に{}回失敗しました。あと{}回失敗するとアカウントが一時的にロックされます。",
                                 count, kViolationThreshold - count);
  } else {
    status.message = "認証に失敗しました。再試行してください。";
  }
  return status;
}

// Below the threshold the atomic count is read without the lock. Otherwise the lock lasts
// kLockoutDuration of monotonic time from the last failure. Once that has passed, count and time
// are cleared, and the unlocked status still carries the count read before clearing.
SecurityLockoutStatus AuthFailureTracker::check_lockout() {
  std::uint32_t count = count_.load();
  SecurityLockoutStatus open{false, 0, count, kUnlockedText};
  if (count < kViolationThreshold) return open;

  std::lock_guard lock(mutex_);
  if (!last_failure_) return open;
  auto now = monotonic_();
  // A clock that has not moved past the last failure counts as zero elapsed, which gives the full
  // duration.
  auto elapsed = now > *last_failure_ ? now - *last_failure_ : std::chrono::steady_clock::duration::zero();
  if (elapsed >= kLockoutDuration) {
    count_.store(0);
    last_failure_.reset();
    return open;
  }
  // Remaining time is truncated to whole seconds and shown as minutes and seconds, e.g. 125
  // seconds gives あと2分5秒.
  auto remaining = std::chrono::duration_cast<std::chrono::seconds>(kLockoutDuration - elapsed).count();
  return {
      true, static_cast<std::uint64_t>(remaining), count,
      fmt::format("セキュリティロックアウト中です。あと{}分{}秒後に再試行できます。", remaining / 60, remaining % 60)};
}

void AuthFailureTracker::reset() {
  count_.store(0);
  std::lock_guard lock(mutex_);
  last_failure_.reset();
}

// A function-local static built by default construction on the first call; every caller shares the
// same tracker and count.
AuthFailureTracker& process_auth_failures() {
  static AuthFailureTracker tracker;
  return tracker;
}

// ---- error classification ----

bool AuthErrorType::carries_text() const {
  return kind == AuthErrorKind::ApiError || kind == AuthErrorKind::NetworkError || kind == AuthErrorKind::UnknownError;
}

std::string_view AuthErrorType::name() const {
  switch (kind) {
    case AuthErrorKind::UserCancelled: return "UserCancelled";
    case AuthErrorKind::InvalidAuthCode: return "InvalidAuthCode";
    case AuthErrorKind::TokenExchangeFailed: return "TokenExchangeFailed";
    case AuthErrorKind::ApiError: return "ApiError";
    case AuthErrorKind::NetworkError: return "NetworkError";
    case AuthErrorKind::SecurityViolation: return "SecurityViolation";
    case AuthErrorKind::RateLimit: return "RateLimit";
    case AuthErrorKind::ServerError: return "ServerError";
    case AuthErrorKind::ConfigurationError: return "ConfigurationError";
    case AuthErrorKind::UnknownError: return "UnknownError";
  }
  return "UnknownError";
}

std::string AuthErrorType::debug() const {
  std::string out(name());
  if (carries_text()) out += "(" + shared::debug_form::text(text) + ")";
  return out;
}

// A kind with text becomes a one-key object such as {"ApiError": "userinfo"}; the others become
// the bare name string.
void to_json(Json& j, const AuthErrorType& t) {
  if (t.carries_text()) {
    j = Json::object();
    j[std::string(t.name())] = t.text;
  } else {
    j = std::string(t.name());
  }
}

void to_json(Json& j, const AuthError& e) { write_members(j, e); }

AuthError classify_auth_error(std::string_view error_type, std::string_view error_details,
                              std::optional<std::uint16_t> status_code) {
  // A missing status counts as 500. So token_exchange_failed without a status takes the
  // server-error branch, and api_error without one gets code API_ERROR_500.
  const unsigned status = status_code.value_or(500);
  const bool server_error = status >= 500 && status <= 599;
  AuthError e;
  auto set = [&e](AuthErrorKind kind, std::string text, std::string user, std::string technical, std::string code,
                  bool retry, std::optional<std::uint64_t> after, std::vector<std::string> actions) {
    e.error_type = {kind, std::move(text)};
    e.user_message = std::move(user);
    e.technical_message = std::move(technical);
    e.error_code = std::move(code);
    e.retry_possible = retry;
    e.retry_after_seconds = after;
    e.suggested_actions = std::move(actions);
  };

  // error_type is compared exactly and case-sensitively; any other value becomes UnknownError,
  // carrying the type string as its text.
  if (error_type == "user_cancelled") {
    set(AuthErrorKind::UserCancelled, "", "ログインがキャンセルされました。", "User cancelled OAuth authentication",
        "USER_CANCELLED", true, std::nullopt, {"再度ログインボタンをクリックしてください"});
  } else if (error_type == "invalid_auth_code") {
    set(AuthErrorKind::InvalidAuthCode, "", "認証に失敗しました。再度お試しください。",
        fmt::format("Invalid authorization code: {}", error_details), "INVALID_AUTH_CODE", true, 5,
        {"ブラウザでログインを完了してください", "問題が続く場合は、ブラウザのキャッシュをクリアしてください"});
  } else if (error_type == "token_exchange_failed") {
    auto technical = fmt::format("Token exchange failed with status {}: {}", status, error_details);
    auto exchange = [&](std::string user, std::string code, bool retry, std::optional<std::uint64_t> after,
                        const char* action) {
      set(AuthErrorKind::TokenExchangeFailed, "", std::move(user), technical, std::move(code), retry, after, {action});
    };
    if (status == 400) {
      exchange("認証情報が無効です。再度ログインしてください。", "INVALID_REQUEST", true, 5, kWait);
    } else if (status == 401) {
      exchange("認証に失敗しました。設定を確認してください。", "UNAUTHORIZED", true, 10, kWait);
    } else if (status == 403) {
      exchange("アクセスが拒否されました。アプリケーションの権限を確認してください。", "FORBIDDEN", false, std::nullopt,
               kAdmin);
    } else if (status == 429) {
      exchange("リクエストが多すぎます。しばらく待ってから再試行してください。", "RATE_LIMIT", true, 300, kWait);
    } else if (server_error) {
      exchange("サーバーで一時的な問題が発生しています。しばらく待ってから再試行してください。", "SERVER_ERROR", true,
               60, kWait);
    } else {
      exchange("認証処理中にエラーが発生しました。", "UNKNOWN_HTTP_ERROR", true, 30, kWait);
    }
  } else if (error_type == "api_error") {
    // The API name is the text before the first colon, or all of error_details when there is none:
    // "userinfo: bad token" gives "userinfo".
    auto api_name = std::string(error_details.substr(0, error_details.find(':')));
    auto technical = fmt::format("{} API error {}: {}", api_name, status, error_details);
    auto code = fmt::format("API_ERROR_{}", status);
    std::string user = "APIエラーが発生しました。";
    // These defaults hold for every status not listed: retry allowed after 60 seconds, with the
    // wait advice. 401, 404 and 5xx change only the message. 403 turns retry off and points to the
    // administrator but keeps the 60 seconds, and 429 raises the wait to 300.
    bool retry = true;
    std::uint64_t after = 60;
    const char* action = kWait;
    if (status == 401) {
      user = "認証の有効期限が切れました。再度ログインしてください。";
    } else if (status == 403) {
      user = "APIへのアクセス権限がありません。設定を確認してください。";
      retry = false;
      action = kAdmin;
    } else if (status == 404) {
      user = "要求されたリソースが見つかりません。";
    } else if (status == 429) {
      user = "APIの利用制限に達しました。しばらく待ってから再試行してください。";
      after = 300;
    } else if (server_error) {
      user = "Google APIで一時的な問題が発生しています。";
    }
    set(AuthErrorKind::ApiError, api_name, std::move(user), std::move(technical), std::move(code), retry, after,
        {action});
  } else if (error_type == "network_error") {
    std::string user;
    std::string code;
    // Keywords are tried in the order timeout, connect, DNS, unlike the DNS-before-connect order
    // of handle_network_error. So "DNS connect error" gives NETWORK_CONNECT_FAILED here.
    if (contains(error_details, "timeout") || contains(error_details, "タイムアウト")) {
      user = "接続がタイムアウトしました。ネットワーク接続を確認してください。";
      code = "NETWORK_TIMEOUT";
    } else if (contains(error_details, "connect") || contains(error_details, "接続")) {
      user = "ネットワークに接続できません。インターネット接続を確認してください。";
      code = "NETWORK_CONNECT_FAILED";
    } else if (contains(error_details, "dns") || contains(error_details, "DNS")) {
      user = "DNS解決に失敗しました。ネットワーク設定を確認してください。";
      code = "DNS_RESOLUTION_FAILED";
    } else {
      user = "ネットワークエラーが発生しました。接続を確認してください。";
      code = "NETWORK_ERROR";
    }
    set(AuthErrorKind::NetworkError, std::string(error_details), std::move(user),
        fmt::format("Network error: {}", error_details), std::move(code), true, 30,
        {"インターネット接続を確認してください", "VPNを使用している場合は、一時的に無効にしてください",
         "ファイアウォール設定を確認してください"});
  } else if (error_type == "security_violation") {
    set(AuthErrorKind::SecurityViolation, "", "セキュリティ上の問題が検出されました。再度ログインしてください。",
        fmt::format("Security violation detected: {}", error_details), "SECURITY_VIOLATION", true, 60,
        {"ブラウザのキャッシュとクッキーをクリアしてください", "問題が続く場合は、システム管理者に連絡してください"});
  } else {
    set(AuthErrorKind::UnknownError, std::string(error_type), "予期しないエラーが発生しました。",
        fmt::format("Unknown error type '{}': {}", error_type, error_details), "UNKNOWN_ERROR", true, 30,
        {"再試行してください"});
  }
  return e;
}

AuthError handle_auth_error(std::string_view error_type, std::string_view error_details,
                            std::optional<std::uint16_t> status_code) {
  auto e = classify_auth_error(error_type, error_details, status_code);
  auto line = fmt::format("認証エラー - タイプ: {}, メッセージ: {}, 技術詳細: {}", e.error_type.debug(), e.user_message,
                          e.technical_message);
  // ApiError and SecurityViolation lines go through print_error_line and all other kinds through
  // print_line, each with a level word in front.
  switch (e.error_type.kind) {
    case AuthErrorKind::ApiError: logging::print_error_line("WARN: " + line); break;
    case AuthErrorKind::NetworkError: logging::print_line("INFO: " + line); break;
    case AuthErrorKind::SecurityViolation: logging::print_error_line("ERROR: " + line); break;
    default: logging::print_line("DEBUG: " + line); break;
  }
  return e;
}

// ---- credential audit ----

const std::vector<std::string_view> kDatabaseCredentialKeys = {
    "database_url",       "database_password", "database_username", "database_connection_string",
    "turso_database_url", "turso_auth_token",  "db_credentials",    "connection_string",
    "sqlite_path",        "db_config",
};

void to_json(Json& j, const SecurityAuditResult& r) { write_members(j, r); }

// Each key is checked twice: in secure storage under its own name, and in the environment
// upper-cased, e.g. TURSO_AUTH_TOKEN. A stored key counts when the read succeeds and yields a
// value, and an environment variable counts when it holds valid UTF-8. Violations name only the
// key, never its value.
SecurityAuditResult verify_no_database_credentials(WallClock wall) {
  SecurityAuditResult result;
  auto store = SecureStorage::open();
  for (auto key : kDatabaseCredentialKeys) {
    auto value = store.get_string(key);
    if (value && *value) result.violations.push_back(fmt::format("データベース接続情報が検出されました: {}", key));
  }
  for (auto key : kDatabaseCredentialKeys) {
    auto name = upper(key);
    auto value = shared::environment::get(name);
    if (value && shared::strict_json::is_valid_utf8(*value)) {
      result.violations.push_back(fmt::format("環境変数にデータベース接続情報が検出されました: {}", name));
    }
  }
  result.is_compliant = result.violations.empty();
  result.audit_timestamp = wall();
  result.message = result.is_compliant
                       ? "セキュリティ監査に合格: データベース接続情報はクライアントに保存されていません"
                       : "セキュリティ監査に失敗: データベース接続情報がクライアントに保存されています";
  return result;
}

}  // namespace veltrin_lib::features::oauth::security
