/*
 * Checks the OAuth security helpers. classify_auth_error and handle_auth_error turn an error type
 * string, details and an optional HTTP status into a structured error plus one log line.
 * AuthFailureTracker counts failures in a one-hour window on an injected steady clock; from the
 * fifth failure it locks for 30 minutes and, on that fifth failure, removes the google_ token
 * entries from storage. verify_no_database_credentials looks for database credential names in the
 * store and in the environment without changing either. Tests that read or write storage use
 * StoreFolder, and the tracker gets fake monotonic and wall clocks so windows and timestamps are
 * exact.
 */
#include "features/oauth/lockout/security.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "shared/environment.hpp"
#include "shared/secure_storage.hpp"
#include "support/app_support_test.hpp"
#include "support/log_capture.hpp"

namespace {
using namespace veltrin_lib::features::oauth::security;
namespace environment = veltrin_lib::shared::environment;
using std::chrono::milliseconds;
using std::chrono::seconds;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::secure_storage::SecureStorage;

// A fresh token store folder per test.
class StoreFolder : public test_support::AppSupportTest {};

// ---- handle_auth_error ----

struct AuthCase {
  std::string type;
  std::string details;
  // When this is missing, the token_exchange_failed and api_error rows treat it as 500.
  std::optional<std::uint16_t> status;
  // Json, because the type serialises either as a bare name or as an object that carries a
  // payload, such as ApiError with its source.
  Json error_type;
  std::string code;
  bool retry;
  // Json, so a row can expect null where the error gives no retry delay.
  Json after;
  std::string user;
  std::string technical;
  // Only the number of actions is compared here; their texts are checked in the next test.
  std::size_t actions;
};

// Expected single actions: kWait for a 429 rate limit and kAdmin for a 403 answer.
const std::string kWait = "しばらく待ってから再試行してください";
const std::string kAdmin = "システム管理者に連絡してください";

// Type strings match exactly, so User_Cancelled is unknown, and user_cancelled and
// security_violation ignore the status. token_exchange_failed picks its code by status, with 599
// and a missing status as SERVER_ERROR, and 418 and 600 as UNKNOWN_HTTP_ERROR with 30 s. api_error
// takes its source from the details up to the first colon, or the whole text if there is none, and
// keeps 60 s. network_error checks timeout, then connect, then DNS, and matching is case
// sensitive, so TIMEOUT gives NETWORK_ERROR.
TEST(HandleAuthError, ClassifiesEveryRow) {
  const std::vector<AuthCase> cases = {
      {"user_cancelled", "x", 400, "UserCancelled", "USER_CANCELLED", true, nullptr, "ログインがキャンセルされました。",
       "User cancelled OAuth authentication", 1},
      {"invalid_auth_code", "bad code", std::nullopt, "InvalidAuthCode", "INVALID_AUTH_CODE", true, 5,
       "認証に失敗しました。再度お試しください。", "Invalid authorization code: bad code", 2},
      {"token_exchange_failed", "d", 400, "TokenExchangeFailed", "INVALID_REQUEST", true, 5,
       "認証情報が無効です。再度ログインしてください。", "Token exchange failed with status 400: d", 1},
      {"token_exchange_failed", "d", 401, "TokenExchangeFailed", "UNAUTHORIZED", true, 10,
       "認証に失敗しました。設定を確認してください。", "Token exchange failed with status 401: d", 1},
      {"token_exchange_failed", "d", 403, "TokenExchangeFailed", "FORBIDDEN", false, nullptr,
       "アクセスが拒否されました。アプリケーションの権限を確認してください。",
       "Token exchange failed with status 403: d", 1},
      {"token_exchange_failed", "d", 429, "TokenExchangeFailed", "RATE_LIMIT", true, 300,
       "リクエストが多すぎます。しばらく待ってから再試行してください。", "Token exchange failed with status 429: d", 1},
      {"token_exchange_failed", "d", 599, "TokenExchangeFailed", "SERVER_ERROR", true, 60,
       "サーバーで一時的な問題が発生しています。しばらく待ってから再試行してください。",
       "Token exchange failed with status 599: d", 1},
      // No status counts as 500.
      {"token_exchange_failed", "d", std::nullopt, "TokenExchangeFailed", "SERVER_ERROR", true, 60,
       "サーバーで一時的な問題が発生しています。しばらく待ってから再試行してください。",
       "Token exchange failed with status 500: d", 1},
      {"token_exchange_failed", "d", 418, "TokenExchangeFailed", "UNKNOWN_HTTP_ERROR", true, 30,
       "認証処理中にエラーが発生しました。", "Token exchange failed with status 418: d", 1},
      {"token_exchange_failed", "d", 600, "TokenExchangeFailed", "UNKNOWN_HTTP_ERROR", true, 30,
       "認証処理中にエラーが発生しました。", "Token exchange failed with status 600: d", 1},
      {"api_error", "People: boom", 401, Json{{"ApiError", "People"}}, "API_ERROR_401", true, 60,
       "認証の有効期限が切れました。再度ログインしてください。", "People API error 401: People: boom", 1},
      {"api_error", "People: boom", 403, Json{{"ApiError", "People"}}, "API_ERROR_403", false, 60,
       "APIへのアクセス権限がありません。設定を確認してください。", "People API error 403: People: boom", 1},
      {"api_error", "x:y:z", 404, Json{{"ApiError", "x"}}, "API_ERROR_404", true, 60,
       "要求されたリソースが見つかりません。", "x API error 404: x:y:z", 1},
      {"api_error", "Drive: slow down", 429, Json{{"ApiError", "Drive"}}, "API_ERROR_429", true, 300,
       "APIの利用制限に達しました。しばらく待ってから再試行してください。", "Drive API error 429: Drive: slow down", 1},
      {"api_error", "Product", std::nullopt, Json{{"ApiError", "Product"}}, "API_ERROR_500", true, 60,
       "Google APIで一時的な問題が発生しています。", "Product API error 500: Product", 1},
      {"api_error", "", 418, Json{{"ApiError", ""}}, "API_ERROR_418", true, 60, "APIエラーが発生しました。",
       " API error 418: ", 1},
      {"network_error", "DNS timeout", std::nullopt, Json{{"NetworkError", "DNS timeout"}}, "NETWORK_TIMEOUT", true, 30,
       "接続がタイムアウトしました。ネットワーク接続を確認してください。", "Network error: DNS timeout", 3},
      {"network_error", "接続がタイムアウト", std::nullopt, Json{{"NetworkError", "接続がタイムアウト"}},
       "NETWORK_TIMEOUT", true, 30, "接続がタイムアウトしました。ネットワーク接続を確認してください。",
       "Network error: 接続がタイムアウト", 3},
      // Here "connect" comes before "dns".
      {"network_error", "dns then connect", std::nullopt, Json{{"NetworkError", "dns then connect"}},
       "NETWORK_CONNECT_FAILED", true, 30, "ネットワークに接続できません。インターネット接続を確認してください。",
       "Network error: dns then connect", 3},
      {"network_error", "DNS lookup", std::nullopt, Json{{"NetworkError", "DNS lookup"}}, "DNS_RESOLUTION_FAILED", true,
       30, "DNS解決に失敗しました。ネットワーク設定を確認してください。", "Network error: DNS lookup", 3},
      {"network_error", "Connection reset", std::nullopt, Json{{"NetworkError", "Connection reset"}}, "NETWORK_ERROR",
       true, 30, "ネットワークエラーが発生しました。接続を確認してください。", "Network error: Connection reset", 3},
      {"network_error", "TIMEOUT", std::nullopt, Json{{"NetworkError", "TIMEOUT"}}, "NETWORK_ERROR", true, 30,
       "ネットワークエラーが発生しました。接続を確認してください。", "Network error: TIMEOUT", 3},
      {"security_violation", "state mismatch", 200, "SecurityViolation", "SECURITY_VIOLATION", true, 60,
       "セキュリティ上の問題が検出されました。再度ログインしてください。",
       "Security violation detected: state mismatch", 2},
      {"User_Cancelled", "x", std::nullopt, Json{{"UnknownError", "User_Cancelled"}}, "UNKNOWN_ERROR", true, 30,
       "予期しないエラーが発生しました。", "Unknown error type 'User_Cancelled': x", 1},
      {"", "", std::nullopt, Json{{"UnknownError", ""}}, "UNKNOWN_ERROR", true, 30, "予期しないエラーが発生しました。",
       "Unknown error type '': ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " / " + c.details);
    auto e = classify_auth_error(c.type, c.details, c.status);
    Json j = e;
    EXPECT_EQ(j["error_type"], c.error_type);
    EXPECT_EQ(j["error_code"], c.code);
    EXPECT_EQ(j["retry_possible"], c.retry);
    EXPECT_EQ(j["retry_after_seconds"], c.after);
    EXPECT_EQ(j["user_message"], c.user);
    EXPECT_EQ(j["technical_message"], c.technical);
    EXPECT_EQ(e.suggested_actions.size(), c.actions);
  }
}

// Both 403 kinds suggest only the administrator, a 429 only waiting, and network errors three
// fixed steps. The serialised key order runs from error_type to suggested_actions.
TEST(HandleAuthError, SuggestedActionsAndKeyOrder) {
  Json forbidden = classify_auth_error("token_exchange_failed", "", 403);
  EXPECT_EQ(forbidden["suggested_actions"], Json::array({kAdmin}));
  Json api_forbidden = classify_auth_error("api_error", "", 403);
  EXPECT_EQ(api_forbidden["suggested_actions"], Json::array({kAdmin}));
  Json rate = classify_auth_error("token_exchange_failed", "", 429);
  EXPECT_EQ(rate["suggested_actions"], Json::array({kWait}));
  Json network = classify_auth_error("network_error", "", std::nullopt);
  EXPECT_EQ(network["suggested_actions"],
            Json::array({"インターネット接続を確認してください", "VPNを使用している場合は、一時的に無効にしてください",
                         "ファイアウォール設定を確認してください"}));

  std::vector<std::string> keys;
  for (const auto& [k, v] : forbidden.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"error_type", "user_message", "technical_message", "error_code",
                                            "retry_possible", "retry_after_seconds", "suggested_actions"}));
}

// handle_auth_error prints one line whose level and stream follow the kind. ApiError (WARN) and
// SecurityViolation (ERROR) go to the error stream, while NetworkError (INFO), UserCancelled and
// unknown kinds (DEBUG) go to the normal stream. The type is shown in its debug form, which quotes
// and escapes the payload, while the technical details are printed as they are.
TEST(HandleAuthError, PrintsOneLineOnTheVariantsStream) {
  struct Case {
    std::string type;
    std::string details;
    bool to_stderr;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"api_error", "People: x", true,
       "WARN: 認証エラー - タイプ: ApiError(\"People\"), メッセージ: Google APIで一時的な問題が発生しています。, "
       "技術詳細: "
       "People API error 500: People: x"},
      {"network_error", "a\"b\\c\nd", false,
       "INFO: 認証エラー - タイプ: NetworkError(\"a\\\"b\\\\c\\nd\"), メッセージ: "
       "ネットワークエラーが発生しました。接続を確認してください。, 技術詳細: Network error: a\"b\\c\nd"},
      {"security_violation", "s", true,
       "ERROR: 認証エラー - タイプ: SecurityViolation, メッセージ: "
       "セキュリティ上の問題が検出されました。再度ログインしてください。, 技術詳細: Security violation detected: s"},
      {"user_cancelled", "", false,
       "DEBUG: 認証エラー - タイプ: UserCancelled, メッセージ: ログインがキャンセルされました。, 技術詳細: User "
       "cancelled "
       "OAuth authentication"},
      {"other", "d", false,
       "DEBUG: 認証エラー - タイプ: UnknownError(\"other\"), メッセージ: 予期しないエラーが発生しました。, 技術詳細: "
       "Unknown error type 'other': d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    test_support::LogCapture capture;
    handle_auth_error(c.type, c.details, std::nullopt);
    auto expected = std::vector<std::string>{c.line};
    EXPECT_EQ(c.to_stderr ? capture.error_lines() : capture.lines(), expected);
    // The other stream must stay empty, which shows that each kind writes to one stream only.
    EXPECT_TRUE((c.to_stderr ? capture.lines() : capture.error_lines()).empty());
  }
}

TEST(HandleAuthError, DebugFormEscapesControlCharacters) {
  AuthErrorType t{AuthErrorKind::NetworkError, "a\tb\x01\x7f日本"};
  EXPECT_EQ(t.debug(), "NetworkError(\"a\\tb\\u{1}\\u{7f}日本\")");
}

// ---- lock-out ----

struct FakeClocks {
  // Starts 1000 hours after the clock's epoch, which leaves room for the step that sets it to
  // before a failure.
  std::chrono::steady_clock::time_point mono{std::chrono::hours(1000)};
  std::chrono::system_clock::time_point wall{std::chrono::sys_days{std::chrono::year{2025} / 3 / 4} +
                                             std::chrono::hours(5)};
  // Both lambdas capture this, so moving mono or wall between calls moves the tracker's time. A
  // copied or moved FakeClocks would still read the fields of the original.
  AuthFailureTracker tracker{[this] { return mono; }, [this] { return wall; }};
};

class Lockout : public StoreFolder {};

TEST_F(Lockout, NewTrackerIsOpen) {
  FakeClocks c;
  Json j = c.tracker.check_lockout();
  EXPECT_EQ(
      j,
      (Json{{"is_locked", false}, {"remaining_seconds", 0}, {"failure_count", 0}, {"message", "ログイン可能です。"}}));
  EXPECT_EQ(j.dump(), R"({"is_locked":false,"remaining_seconds":0,"failure_count":0,"message":"ログイン可能です。"})");
}

// Failures 10 s apart stay inside the window. The count rises by one each time; a violation starts
// at 5 and admin intervention at 10. Messages are general up to 2, give the tries left at 3 and 4
// (five minus the count), then give the lockout text. lockout_until is wall time plus 30 minutes
// from the fifth failure on, and null before.
TEST_F(Lockout, FailuresOneToTen) {
  FakeClocks c;
  for (std::uint32_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    c.mono += seconds(10);
    auto s = c.tracker.record_failure("refresh_failed");
    EXPECT_EQ(s.failure_count, n);
    EXPECT_EQ(s.is_violation, n >= 5);
    EXPECT_EQ(s.requires_admin_intervention, n >= 10);
    if (n <= 2) {
      EXPECT_EQ(s.message, "認証に失敗しました。再試行してください。");
    } else if (n == 3) {
      EXPECT_EQ(s.message, "認証に3回失敗しました。あと2回失敗するとアカウントが一時的にロックされます。");
    } else if (n == 4) {
      EXPECT_EQ(s.message, "認証に4回失敗しました。あと1回失敗するとアカウントが一時的にロックされます。");
    } else {
      EXPECT_EQ(s.message,
                "セキュリティ上の理由により、一時的にログイン機能が無効化されました。30分後に再試行してください。");
    }
    Json j = s;
    EXPECT_EQ(j["lockout_until"], n >= 5 ? Json("2025-03-04T05:30:00Z") : Json(nullptr));
  }
}

TEST_F(Lockout, FifthFailureRemovesExactlyTheGoogleTokenSet) {
  auto store = SecureStorage::open();
  // Eight string keys plus the profile give the nine entries counted before the fifth failure.
  for (auto key : {"google_access_token", "google_refresh_token", "google_expires_at", "google_token_type",
                   "google_scope", "api_jwt_token", "jwt_refresh_token", "oauth_state"}) {
    ASSERT_TRUE(store.set_string(key, "v"));
  }
  ASSERT_TRUE(store.save_json("google_user_profile", Json{{"id", "1"}, {"email", "e"}, {"name", "n"}}));

  FakeClocks c;
  test_support::LogCapture capture;
  // Four failures are below the threshold, so nothing is printed and nothing is removed from the
  // store.
  for (int i = 0; i < 4; ++i) c.tracker.record_failure("t");
  EXPECT_TRUE(capture.error_lines().empty());
  auto before = SecureStorage::open().read_store();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size(), 9u);

  // The fifth failure removes only the five google_ token keys, keeping the JWT keys, oauth_state
  // and the profile, and reports the count and error type on the error stream.
  c.tracker.record_failure("token_refresh");
  auto after = SecureStorage::open().read_store();
  ASSERT_TRUE(after);
  std::vector<std::string> keys;
  for (const auto& [k, v] : after->items()) keys.push_back(k);
  // Sorted, so the comparison does not depend on the order of keys in the store.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"api_jwt_token", "google_user_profile", "jwt_refresh_token", "oauth_state"}));
  EXPECT_EQ(capture.error_lines(),
            std::vector<std::string>{"セキュリティ違反を検出: 5回の認証失敗 (エラータイプ: token_refresh)"});
}

TEST_F(Lockout, UnreadableStoreIsPrintedAndDoesNotChangeTheResult) {
  auto store = SecureStorage::open();
  // A store file holding [] cannot be read as an object, so clearing the tokens on the fifth
  // failure fails. That failure is printed before the violation line, and the result is still a
  // violation.
  test_support::write_bytes(store.path(), "[]");
  FakeClocks c;
  for (int i = 0; i < 4; ++i) c.tracker.record_failure("t");
  test_support::LogCapture capture;
  auto s = c.tracker.record_failure("t");
  EXPECT_TRUE(s.is_violation);
  auto lines = capture.error_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("セキュリティ違反時のトークンクリアに失敗: ")) << lines[0];
  EXPECT_EQ(lines[1], "セキュリティ違反を検出: 5回の認証失敗 (エラータイプ: t)");
}

// The window is measured on the steady clock and is inclusive: a failure exactly 3600 s later adds
// to the count, while 3601 s, or 3600 s plus 1 ns, starts again at 1.
TEST_F(Lockout, OneHourWindowBoundary) {
  FakeClocks c;
  c.tracker.record_failure("t");
  c.mono += seconds(3600);
  EXPECT_EQ(c.tracker.record_failure("t").failure_count, 2u);
  c.mono += seconds(3601);
  EXPECT_EQ(c.tracker.record_failure("t").failure_count, 1u);
  c.mono += seconds(3600) + std::chrono::nanoseconds(1);
  EXPECT_EQ(c.tracker.record_failure("t").failure_count, 1u);
}

// Remaining time is 1800 s minus the elapsed time, truncated to whole seconds. 500 ms gives 1799,
// 61 s gives 1739 (28 min 59 s), and 1799.5 s gives 0 while still locked.
TEST_F(Lockout, RemainingTimeIsTruncatedAndTheCheckEndsAnExpiredLockout) {
  FakeClocks c;
  for (int i = 0; i < 5; ++i) c.tracker.record_failure("t");
  auto failure = c.mono;

  struct Step {
    std::chrono::nanoseconds after;
    std::uint64_t remaining;
    std::string message;
  };
  const std::vector<Step> steps = {
      {seconds(0), 1800, "セキュリティロックアウト中です。あと30分0秒後に再試行できます。"},
      {milliseconds(500), 1799, "セキュリティロックアウト中です。あと29分59秒後に再試行できます。"},
      {seconds(61), 1739, "セキュリティロックアウト中です。あと28分59秒後に再試行できます。"},
      {milliseconds(1799500), 0, "セキュリティロックアウト中です。あと0分0秒後に再試行できます。"},
  };
  for (const auto& s : steps) {
    c.mono = failure + s.after;
    auto status = c.tracker.check_lockout();
    EXPECT_TRUE(status.is_locked);
    EXPECT_EQ(status.remaining_seconds, s.remaining);
    EXPECT_EQ(status.failure_count, 5u);
    EXPECT_EQ(status.message, s.message);
  }
  // A clock that reads earlier than the failure counts as no time passed.
  c.mono = failure - seconds(5);
  EXPECT_EQ(c.tracker.check_lockout().remaining_seconds, 1800u);

  // At exactly 1800 s the lock has ended. This check still reports 5 failures, then clears them,
  // so the next check shows 0 and the next failure counts as 1.
  c.mono = failure + seconds(1800);
  auto expired = c.tracker.check_lockout();
  EXPECT_FALSE(expired.is_locked);
  EXPECT_EQ(expired.remaining_seconds, 0u);
  EXPECT_EQ(expired.failure_count, 5u);
  EXPECT_EQ(expired.message, "ログイン可能です。");
  EXPECT_EQ(c.tracker.check_lockout().failure_count, 0u);
  EXPECT_EQ(c.tracker.record_failure("t").failure_count, 1u);
}

// The lock ended at 1800 s, but at 2000 s the earlier failures are still inside the hour. The
// sixth failure therefore counts 6 and starts a fresh 1800 s lockout at once.
TEST_F(Lockout, FailureAfterExpiryButWithinTheHourLocksAgainAtOnce) {
  FakeClocks c;
  for (int i = 0; i < 5; ++i) c.tracker.record_failure("t");
  c.mono += seconds(2000);
  auto s = c.tracker.record_failure("t");
  EXPECT_EQ(s.failure_count, 6u);
  EXPECT_TRUE(s.is_violation);
  auto check = c.tracker.check_lockout();
  EXPECT_TRUE(check.is_locked);
  EXPECT_EQ(check.remaining_seconds, 1800u);
}

TEST_F(Lockout, ResetReturnsToOpen) {
  FakeClocks c;
  for (int i = 0; i < 7; ++i) c.tracker.record_failure("t");
  EXPECT_TRUE(c.tracker.check_lockout().is_locked);
  // reset clears both the count and the lock without waiting for the clock.
  c.tracker.reset();
  auto open = c.tracker.check_lockout();
  EXPECT_FALSE(open.is_locked);
  EXPECT_EQ(open.failure_count, 0u);
  EXPECT_EQ(c.tracker.record_failure("t").failure_count, 1u);
}

// Four failures are counted but never locked, so remaining_seconds stays 0.
TEST_F(Lockout, BelowFiveIsNeverLocked) {
  FakeClocks c;
  for (int i = 0; i < 4; ++i) c.tracker.record_failure("t");
  auto s = c.tracker.check_lockout();
  EXPECT_FALSE(s.is_locked);
  EXPECT_EQ(s.failure_count, 4u);
  EXPECT_EQ(s.remaining_seconds, 0u);
}

// ---- credential audit ----

class Audit : public StoreFolder {
 protected:
  void SetUp() override {
    StoreFolder::SetUp();
    // Variable names are the credential keys in upper case. Clearing them before and after each
    // test keeps the host's variables and earlier tests out of the audit.
    for (auto key : kDatabaseCredentialKeys) environment::unset(upper(key));
  }
  void TearDown() override {
    for (auto key : kDatabaseCredentialKeys) environment::unset(upper(key));
    StoreFolder::TearDown();
  }
  static std::string upper(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
  }
  // The extra 1500 ms shows up as .500 in audit_timestamp.
  std::chrono::system_clock::time_point when_{std::chrono::sys_days{std::chrono::year{2025} / 1 / 2} +
                                              std::chrono::milliseconds(1500)};
};

TEST_F(Audit, CleanClientIsCompliant) {
  Json j = verify_no_database_credentials([this] { return when_; });
  EXPECT_EQ(
      j.dump(),
      R"({"is_compliant":true,"violations":[],"audit_timestamp":"2025-01-02T00:00:01.500Z","message":"セキュリティ監査に合格: データベース接続情報はクライアントに保存されていません"})");
}

TEST_F(Audit, StoreFindingsComeBeforeEnvironmentFindings) {
  auto store = SecureStorage::open();
  // An empty string still counts as a finding, as it does for DATABASE_URL below.
  ASSERT_TRUE(store.set_string("db_config", "x"));
  ASSERT_TRUE(store.save_json("database_url", Json{{"host", "h"}}));  // not a text: no finding
  ASSERT_TRUE(store.set_string("sqlite_path", ""));
  environment::set("TURSO_AUTH_TOKEN", "t");
  environment::set("DATABASE_URL", "");
  environment::set("SQLITE_PATH", "\xff\xfe");  // not readable as text: no finding

  auto r = verify_no_database_credentials();
  EXPECT_FALSE(r.is_compliant);
  // Store findings come before environment findings. Within each group they are not in the order
  // the values were set.
  EXPECT_EQ(r.violations, (std::vector<std::string>{
                              "データベース接続情報が検出されました: sqlite_path",
                              "データベース接続情報が検出されました: db_config",
                              "環境変数にデータベース接続情報が検出されました: DATABASE_URL",
                              "環境変数にデータベース接続情報が検出されました: TURSO_AUTH_TOKEN",
                          }));
  EXPECT_EQ(r.message, "セキュリティ監査に失敗: データベース接続情報がクライアントに保存されています");
  // Nothing is removed.
  EXPECT_EQ(SecureStorage::open().get_string("db_config").value(), std::optional<std::string>("x"));
}

TEST_F(Audit, UnreadableStoreCountsAsEmpty) {
  // A store file that does not parse yields no store findings, and with the environment cleared
  // the audit passes.
  test_support::write_bytes(SecureStorage::open().path(), "{");
  EXPECT_TRUE(verify_no_database_credentials().is_compliant);
}

}  // namespace
