/*
 * Tests the Google token lifecycle: the in-memory token manager, expiry and login status, manual
 * and automatic renewal against a fake HTTPS server, and how refresh failures are classified. The
 * GoogleTokens fixture seeds the secure store with a token set whose expiry is relative to a fixed
 * clock. It then builds options that point both token addresses at the fake server. Each test runs
 * the commands, with async ones driven by run_async, and checks the returned JSON, the stored set,
 * the log and the requests the server recorded.
 */
#include "features/oauth/session/token_manager.hpp"

#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "features/oauth/lockout/security.hpp"
#include "features/oauth/session/google_token_endpoint.hpp"
#include "shared/json_records.hpp"
#include "shared/secure_storage.hpp"
#include "support/app_support_test.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
namespace oauth = veltrin_lib::features::oauth;
namespace endpoint = veltrin_lib::features::oauth::google_token_endpoint;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::secure_storage::SecureStorage;
using veltrin_lib::shared::secure_storage::TokenInfo;
using namespace std::chrono_literals;
using test_support::FakeHttpsServer;
using test_support::FakeResponse;
using test_support::run_async;

// 2025-06-01T12:00:00.25Z: a fractional "now" shows that remaining time is truncated.
const std::chrono::system_clock::time_point kNow = std::chrono::sys_days{std::chrono::year{2025} / 6 / 1} + 12h + 250ms;

// Each test seeds the store itself, so no token set carries over from one test to the next.
class GoogleTokens : public test_support::AppSupportTest {
 protected:
  // The expiry is kNow plus left, so a negative left gives a set that has already expired, and
  // std::nullopt for refresh gives a set that cannot be renewed.
  static TokenInfo token_set(std::chrono::system_clock::duration left,
                             std::optional<std::string> refresh = "stored-refresh") {
    return TokenInfo{"stored-access", std::move(refresh), kNow + left, "Bearer", "openid email"};
  }
  // Replaces the whole set (saving alone would keep an earlier refresh token).
  static void seed(const TokenInfo& info) {
    // Clearing first matters: renewal keeps a stored refresh token when the answer omits one, so a
    // leftover token would hide the nullopt case.
    ASSERT_TRUE(SecureStorage::open().clear_token_info("google"));
    ASSERT_TRUE(SecureStorage::open().save_token_info("google", info));
  }
  // The load yields a possibly empty set or an error. An error fails the current test and is then
  // treated as no set.
  static std::optional<TokenInfo> stored() {
    auto info = SecureStorage::open().load_token_info("google");
    EXPECT_TRUE(info) << info.error();
    return info ? *info : std::nullopt;
  }
  // Returns the raw store as JSON. A read failure is reported and becomes a default Json.
  static Json store_file() {
    auto map = SecureStorage::open().read_store();
    EXPECT_TRUE(map);
    return map ? *map : Json();
  }

  // The clock is pinned to kNow, which makes every expiry and remaining-time value deterministic.
  // Automatic renewal posts to google_token_url, while manual renewal posts to the token_url from
  // settings. Both resolve to the same fake server but to different paths.
  oauth::GoogleTokenOptions options() const {
    oauth::GoogleTokenOptions o;
    o.clock = [] { return kNow; };
    o.google_token_url = server_.base_url() + "/google/token";
    const std::string settings_url = server_.base_url() + "/settings/token";
    o.settings = [settings_url]() -> std::expected<oauth::OAuthConfig, std::string> {
      oauth::OAuthConfig config;
      // The space and ampersand in the client id exercise form encoding. They arrive as
      // client+1%262 in the grant body.
      config.client_id = "client 1&2";
      config.token_url = settings_url;
      // This is a port-1 address nothing should listen on. No test here expects traffic to it.
      config.api_base_url = "https://127.0.0.1:1";
      return config;
    };
    return o;
  }

  // StoreFailuresAreRejections builds the store file path under this directory, so a file planted
  // there is what SecureStorage reads.
  const fs::path& dir_ = scratch_.path();
  // Mutable so that the const options() can ask the server for its base_url.
  mutable FakeHttpsServer server_;
};

// The manager reads the store once and then serves its cached copy. Its own saves and clears
// update both the cache and the store.
TEST_F(GoogleTokens, ManagerCachesTheSetAndFollowsItsOwnWrites) {
  seed(token_set(1000s));
  oauth::token_manager::TokenManager manager;
  auto first = manager.get_token_info();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->access_token, "stored-access");

  // Another command's change is not seen within this call.
  ASSERT_TRUE(SecureStorage::open().clear_token_info("google"));
  // The store was just cleared behind the manager's back, yet the cached set is still returned.
  auto cached = manager.get_token_info();
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ((*cached)->access_token, "stored-access");

  auto renewed = token_set(2000s);
  renewed.access_token = "renewed-access";
  ASSERT_TRUE(manager.save_token_info(renewed));
  EXPECT_EQ((*manager.get_token_info())->access_token, "renewed-access");
  EXPECT_EQ(stored()->access_token, "renewed-access");

  ASSERT_TRUE(manager.clear_tokens());
  auto after = manager.get_token_info();
  ASSERT_TRUE(after);
  // The outer result succeeds and holds no set, because a clear leaves nothing to report rather
  // than causing an error.
  EXPECT_FALSE(*after);
  EXPECT_FALSE(stored());
}

TEST_F(GoogleTokens, ExpiryStatusAtTheBoundaries) {
  // With no stored set, the expiry check succeeds instead of failing. It reports no_token, uses
  // now as expires_at, and gives zero remaining seconds with no refresh needed.
  auto none = oauth::check_token_expiry(options());
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(
      Json(*none).dump(),
      R"({"status":"no_token","expires_at":"2025-06-01T12:00:00.250Z","remaining_seconds":0,"needs_refresh":false})");

  struct Case {
    std::chrono::milliseconds left;
    const char* status;
    std::int64_t remaining;
    bool needs_refresh;
  };
  // Remaining seconds are truncated toward zero: -500ms and 900ms both give 0. Zero or less counts
  // as expired, 1 to 300 as expiring_soon, and above 300 as valid. For example, 300900ms truncates
  // to 300 and is still expiring_soon, while 301000ms gives 301 and is valid.
  const Case cases[] = {
      {-5000ms, "expired", -5, true},
      {-500ms, "expired", 0, true},
      {900ms, "expired", 0, true},
      {1000ms, "expiring_soon", 1, true},
      {300000ms, "expiring_soon", 300, true},
      {300900ms, "expiring_soon", 300, true},
      {301000ms, "valid", 301, false},
      {86400000ms, "valid", 86400, false},
  };
  for (const auto& c : cases) {
    seed(token_set(c.left));
    auto status = oauth::check_token_expiry(options());
    ASSERT_TRUE(status) << status.error();
    const Json j = *status;
    EXPECT_EQ(j["status"], c.status) << c.left.count();
    EXPECT_EQ(j["remaining_seconds"], c.remaining) << c.left.count();
    EXPECT_EQ(j["needs_refresh"], c.needs_refresh) << c.left.count();
    EXPECT_EQ(j["expires_at"], veltrin_lib::shared::json_records::writer::utc_text(kNow + c.left));
  }
  // This pins the timestamp format: milliseconds are kept, so the 250ms in kNow shows up as .250Z.
  EXPECT_EQ(veltrin_lib::shared::json_records::writer::utc_text(kNow + 301000ms), "2025-06-01T12:05:01.250Z");
}

TEST_F(GoogleTokens, DetailedLoginStatus) {
  // With no set, the status is NotLoggedIn and the time fields are null.
  auto none = oauth::get_login_status_detailed(options());
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(Json(*none).dump(),
            R"({"status":"NotLoggedIn","requires_reauth":true,"token_expires_at":null,"remaining_seconds":null,)"
            R"("last_refresh_attempt":null,"error_message":"ログインが必要です。"})");

  // At 900ms left, the truncated 0 seconds already counts as expired and needs re-authentication.
  // Past the 300-second warning limit, at 301s, the status is LoggedIn with a null error message.
  seed(token_set(900ms));
  EXPECT_EQ(Json(*oauth::get_login_status_detailed(options())).dump(),
            R"({"status":"TokenExpired","requires_reauth":true,"token_expires_at":"2025-06-01T12:00:01.150Z",)"
            R"("remaining_seconds":0,"last_refresh_attempt":null,)"
            R"("error_message":"アクセストークンが期限切れです。再ログインが必要です。"})");

  // At exactly 300 seconds the user is still logged in, but a warning message is attached.
  seed(token_set(300s));
  EXPECT_EQ(Json(*oauth::get_login_status_detailed(options())).dump(),
            R"({"status":"LoggedIn","requires_reauth":false,"token_expires_at":"2025-06-01T12:05:00.250Z",)"
            R"("remaining_seconds":300,"last_refresh_attempt":null,)"
            R"("error_message":"トークンの有効期限が近づいています。自動更新を試行します。"})");

  seed(token_set(301s));
  EXPECT_EQ(Json(*oauth::get_login_status_detailed(options())).dump(),
            R"({"status":"LoggedIn","requires_reauth":false,"token_expires_at":"2025-06-01T12:05:01.250Z",)"
            R"("remaining_seconds":301,"last_refresh_attempt":null,"error_message":null})");
}

TEST_F(GoogleTokens, StoreFailuresAreRejections) {
  // A top-level array is valid JSON yet still makes read_store fail. Every command must pass that
  // exact error through without sending a request.
  const fs::path file = dir_ / "com.tarnwick.quorvel-log" / "quorvel-log-secure.json";
  fs::create_directories(file.parent_path());
  { std::ofstream(file) << "[]"; }
  const std::string failure = SecureStorage::open().read_store().error();
  ASSERT_TRUE(failure.starts_with("JSONのパースに失敗: "));

  EXPECT_EQ(oauth::check_token_expiry(options()).error(), failure);
  EXPECT_EQ(oauth::get_login_status_detailed(options()).error(), failure);
  EXPECT_EQ(run_async(oauth::refresh_token(options())).error(), failure);
  EXPECT_EQ(run_async(oauth::auto_refresh_token(options())).error(), failure);
  EXPECT_EQ(oauth::handle_token_refresh_failure("x").error(), failure);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(GoogleTokens, GrantFormInOrderWithoutSecret) {
  // The space, slash, plus and equals in the refresh token check that the grant body is
  // percent-encoded, with a space written as plus.
  seed(token_set(10s, "re fresh/+="));
  server_.enqueue(FakeResponse::json(200, R"({"access_token":"new","expires_in":3600})"));
  ASSERT_TRUE(run_async(oauth::refresh_token(options())));

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/settings/token");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].header_count("Authorization"), 0u);
  // The fields appear in a fixed order: client_id, refresh_token, grant_type. No client secret and
  // no Authorization header are sent.
  EXPECT_EQ(requests[0].body, "client_id=client+1%262&refresh_token=re+fresh%2F%2B%3D&grant_type=refresh_token");
  EXPECT_EQ(requests[0].body.find("secret"), std::string::npos);
}

// The status table, through both renewal commands: only a definitive refusal discards the set.
TEST_F(GoogleTokens, StatusTableThroughBothCommands) {
  struct Case {
    unsigned status;
    std::string text;
    bool clears;
  };
  // Only 400, 401 and 403 clear the stored set. 429 and the whole 5xx range keep it. Any other
  // status, such as 404 or 499, falls back to a generic text that includes the reason phrase, or a
  // placeholder when the code is unknown, followed by the response body.
  const Case cases[] = {
      {400, "リフレッシュトークンが無効または期限切れです。再ログインが必要です。", true},
      {401, "認証に失敗しました。再ログインが必要です。", true},
      {403, "アクセスが拒否されました。アプリケーションの権限を確認してください。", true},
      {429, "リクエストが多すぎます。しばらく待ってから再試行してください。", false},
      {500, "Googleサーバーでエラーが発生しています。しばらく待ってから再試行してください。", false},
      {599, "Googleサーバーでエラーが発生しています。しばらく待ってから再試行してください。", false},
      {404, "トークン更新に失敗しました (404 Not Found): no such grant", false},
      {499, "トークン更新に失敗しました (499 <unknown status code>): no such grant", false},
  };
  for (const auto& c : cases) {
    for (bool automatic : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.status << (automatic ? " auto" : " manual"));
      seed(token_set(100s));
      FakeResponse answer;
      answer.status = c.status;
      answer.body = "no such grant";
      server_.enqueue(answer);

      std::string failure = automatic ? run_async(oauth::auto_refresh_token(options())).error()
                                      : run_async(oauth::refresh_token(options())).error();
      // Automatic renewal returns the same text as manual renewal but with a fixed prefix.
      EXPECT_EQ(failure, automatic ? "自動トークン更新に失敗しました: " + c.text : c.text);
      EXPECT_EQ(stored().has_value(), !c.clears);
      if (!c.clears) {
        EXPECT_EQ(stored()->access_token, "stored-access");
      }
    }
  }
  // The automatic renewal goes to Google's endpoint, the manual one to the settings' address.
  auto requests = server_.requests();
  // Eight statuses times two modes give 16 requests. Each pair runs manual first and then
  // automatic, so the first two show the two target paths.
  ASSERT_EQ(requests.size(), 16u);
  EXPECT_EQ(requests[0].target, "/settings/token");
  EXPECT_EQ(requests[1].target, "/google/token");
}

TEST_F(GoogleTokens, ManualRenewalStoresTheNewSet) {
  test_support::LogCapture log;
  // Even an already expired set can be renewed manually, because only the refresh token is needed.
  seed(token_set(-100s));
  server_.enqueue(FakeResponse::json(200, R"({"access_token":"new-access","expires_in":3600,"scope":"ignored"})"));
  auto renewed = run_async(oauth::refresh_token(options()));
  ASSERT_TRUE(renewed) << renewed.error();
  // The answer has no refresh_token or token_type, so the stored values fill them in. The answer's
  // scope is dropped in favour of the stored one. The new expiry is kNow plus 3600s, which is
  // 13:00:00.250.
  EXPECT_EQ(Json(*renewed).dump(), R"({"access_token":"new-access","refresh_token":"stored-refresh","expires_in":3600,)"
                                   R"("token_type":"Bearer","scope":"openid email"})");
  auto set = stored();
  ASSERT_TRUE(set);
  EXPECT_EQ(set->access_token, "new-access");
  EXPECT_EQ(set->refresh_token, "stored-refresh");
  EXPECT_EQ(set->expires_at, kNow + 3600s);
  EXPECT_EQ(set->token_type, "Bearer");
  EXPECT_EQ(set->scope, "openid email");
  EXPECT_TRUE(log.contains("トークンが正常に更新されました。新しい有効期限: 2025-06-01 13:00:00.250 UTC"));
  // The log gives the new expiry but never either token.
  EXPECT_FALSE(log.contains("new-access"));
  EXPECT_FALSE(log.contains("stored-refresh"));

  // A rotated refresh token and an explicit type replace the stored ones; a negative lifetime is kept.
  server_.enqueue(FakeResponse::json(
      200, R"({"access_token":"newer","refresh_token":"rotated","expires_in":-20,"token_type":"MAC"})"));
  renewed = run_async(oauth::refresh_token(options()));
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(renewed->refresh_token, "rotated");
  EXPECT_EQ(renewed->expires_in, -20);
  EXPECT_EQ(renewed->token_type, "MAC");
  EXPECT_EQ(stored()->refresh_token, "rotated");
  // expires_in of -20 is stored as kNow minus 20s, with no clamping.
  EXPECT_EQ(stored()->expires_at, kNow - 20s);
}

TEST_F(GoogleTokens, UnusableAnswersStoreNothing) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string body;
    std::string text_start;
  };
  // An access_token that is missing or not a string counts as not found. The same goes for an
  // expires_in that is missing, a string, a fraction, or one past the int64 range. An int64
  // maximum parses, but adding it to now overflows, so it is reported as out of range. An array
  // body is treated as having no access token.
  const Case cases[] = {
      {"not json", "トークンレスポンスの解析に失敗しました: "},
      {R"({"expires_in":10})", "アクセストークンが見つかりません"},
      {R"({"access_token":5,"expires_in":10})", "アクセストークンが見つかりません"},
      {R"({"access_token":"a"})", "有効期限が見つかりません"},
      {R"({"access_token":"a","expires_in":"3600"})", "有効期限が見つかりません"},
      {R"({"access_token":"a","expires_in":3.7})", "有効期限が見つかりません"},
      {R"({"access_token":"a","expires_in":9223372036854775808})", "有効期限が見つかりません"},
      {R"({"access_token":"a","expires_in":)" + std::to_string(max) + "}", "有効期限が範囲外です"},
      {"[1]", "アクセストークンが見つかりません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    seed(token_set(100s));
    server_.enqueue(FakeResponse::json(200, c.body));
    auto failure = run_async(oauth::refresh_token(options()));
    ASSERT_FALSE(failure);
    EXPECT_TRUE(failure.error().starts_with(c.text_start)) << failure.error();
    // Every rejected answer leaves the stored access token and expiry unchanged.
    EXPECT_EQ(stored()->access_token, "stored-access");
    EXPECT_EQ(stored()->expires_at, kNow + 100s);
  }
}

TEST_F(GoogleTokens, NoAnswerKeepsTheSet) {
  seed(token_set(100s));
  // The settings derived from the environment carry no token address: nothing can be sent.
  auto o = options();
  // A default OAuthConfig has an empty token_url, so the manual renewal fails before it can
  // connect.
  o.settings = [] { return std::expected<oauth::OAuthConfig, std::string>(oauth::OAuthConfig{}); };
  auto manual = run_async(oauth::refresh_token(o));
  ASSERT_FALSE(manual);
  EXPECT_TRUE(manual.error().starts_with("トークン更新リクエストに失敗しました: ")) << manual.error();
  EXPECT_TRUE(manual.error().ends_with("。ネットワーク接続を確認してください。"));

  o = options();
  // A port with no listener makes the automatic request fail to connect. In both cases the set is
  // kept, and the fake server receives nothing.
  o.google_token_url = "https://127.0.0.1:" + std::to_string(test_support::unused_port()) + "/token";
  auto automatic = run_async(oauth::auto_refresh_token(o));
  ASSERT_FALSE(automatic);
  EXPECT_TRUE(automatic.error().starts_with("自動トークン更新に失敗しました: トークン更新リクエストに失敗しました: "))
      << automatic.error();
  EXPECT_EQ(stored()->access_token, "stored-access");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(GoogleTokens, ManualRenewalWithoutUsableSet) {
  // Without a stored set, manual renewal fails with its own text.
  EXPECT_EQ(run_async(oauth::refresh_token(options())).error(), "更新するトークンが見つかりません");

  // A set with no refresh token is reported for re-login and deleted from the store, all without
  // any request.
  seed(token_set(100s, std::nullopt));
  EXPECT_EQ(run_async(oauth::refresh_token(options())).error(),
            "リフレッシュトークンが見つかりません。再ログインが必要です。");
  EXPECT_FALSE(stored());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(GoogleTokens, AutomaticRenewalOnlyWhenDue) {
  // With no set, automatic renewal succeeds and reports that nothing was renewed, as an empty
  // result. At 301s left it also does nothing.
  auto none = run_async(oauth::auto_refresh_token(options()));
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);

  seed(token_set(301s));
  auto valid = run_async(oauth::auto_refresh_token(options()));
  ASSERT_TRUE(valid) << valid.error();
  EXPECT_FALSE(*valid);
  EXPECT_TRUE(server_.requests().empty());

  test_support::LogCapture log;
  // Both a set inside the 300-second window and one already expired by an hour get renewed. The
  // new expiry is kNow plus 1800s, which is 12:30:00.250 in the log.
  for (auto left : {300s, -3600s}) {
    seed(token_set(left));
    server_.enqueue(FakeResponse::json(200, R"({"access_token":"auto-access","expires_in":1800})"));
    auto renewed = run_async(oauth::auto_refresh_token(options()));
    ASSERT_TRUE(renewed && *renewed) << (renewed ? "null" : renewed.error());
    EXPECT_EQ(Json(**renewed).dump(),
              R"({"access_token":"auto-access","refresh_token":"stored-refresh","expires_in":1800,)"
              R"("token_type":"Bearer","scope":"openid email"})");
    EXPECT_EQ(stored()->access_token, "auto-access");
    EXPECT_EQ(stored()->expires_at, kNow + 1800s);
  }
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_TRUE(log.contains("トークンが自動更新されました。新しい有効期限: 2025-06-01 12:30:00.250 UTC"));

  // In automatic mode a missing refresh token also deletes the set, and the error carries the
  // automatic prefix.
  seed(token_set(10s, std::nullopt));
  EXPECT_EQ(run_async(oauth::auto_refresh_token(options())).error(),
            "自動トークン更新に失敗しました: リフレッシュトークンが見つかりません。再ログインが必要です。");
  EXPECT_FALSE(stored());
}

TEST_F(GoogleTokens, RefreshFailureClassification) {
  struct Case {
    std::string message;
    const char* type;
    const char* user_message;
    std::optional<std::uint64_t> retry;
  };
  const char* relogin = "認証に問題が発生しました。再度ログインしてください。";
  // Each case seeds a set and expects it to be deleted. Every result asks for re-login with the
  // login action, and only type, user text and retry vary. The texts the renewal commands return
  // for 429 and 5xx match no keyword, so they fall back to unknown_error with no retry. The empty
  // message does the same.
  const Case cases[] = {
      // Texts that the renewal commands produce.
      {"自動トークン更新に失敗しました: リフレッシュトークンが無効または期限切れです。再ログインが必要です。",
       "token_expired", "認証の有効期限が切れました。再度ログインしてください。", std::nullopt},
      {"自動トークン更新に失敗しました: 認証に失敗しました。再ログインが必要です。", "auth_failed", relogin,
       std::nullopt},
      {"トークン更新リクエストに失敗しました: error sending request for url (https://127.0.0.1:9/token)。"
       "ネットワーク接続を確認してください。",
       "network_error", "ネットワーク接続に問題があります。接続を確認してから再度お試しください。", 30},
      {"リクエストが多すぎます。しばらく待ってから再試行してください。", "unknown_error", relogin, std::nullopt},
      {"Googleサーバーでエラーが発生しています。しばらく待ってから再試行してください。", "unknown_error", relogin,
       std::nullopt},
      {"JWTの自動更新に失敗しました: JWTの更新に失敗しました。再ログインが必要です: サーバーエラー (500)",
       "server_error", "サーバーで一時的な問題が発生しています。しばらく待ってから再度お試しください。", 60},
      {"レート制限に達しました", "rate_limit",
       "一時的にアクセスが制限されています。しばらく待ってから再度お試しください。", 300},
      // Order of the tests: the first matching type wins; the retry has its own order.
      {"期限切れ サーバーエラー", "token_expired", "認証の有効期限が切れました。再度ログインしてください。", 60},
      {"ネットワーク レート制限", "network_error",
       "ネットワーク接続に問題があります。接続を確認してから再度お試しください。", 300},
      {"", "unknown_error", relogin, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    seed(token_set(100s));
    auto request = oauth::handle_token_refresh_failure(c.message);
    ASSERT_TRUE(request) << request.error();
    Json expected = Json::object();
    expected["requires_reauth"] = true;
    expected["error_type"] = c.type;
    expected["user_message"] = c.user_message;
    expected["technical_message"] = c.message;
    expected["suggested_action"] = "login";
    expected["retry_after_seconds"] = c.retry ? Json(*c.retry) : Json(nullptr);
    EXPECT_EQ(Json(*request), expected);
    EXPECT_FALSE(stored());
  }
  // The other keys of the store stay.
  ASSERT_TRUE(SecureStorage::open().set_string("api_jwt_token", "a.b.c"));
  ASSERT_TRUE(oauth::handle_token_refresh_failure("x"));
  EXPECT_EQ(store_file().size(), 1u);
}

TEST(GoogleTokenEndpoint, RemainingSecondsNeverOverflow) {
  using std::chrono::system_clock;
  // Sub-second parts are truncated toward zero in both directions: plus or minus 1999ms gives plus
  // or minus 1.
  EXPECT_EQ(endpoint::remaining_seconds(kNow + 1999ms, kNow), 1);
  EXPECT_EQ(endpoint::remaining_seconds(kNow - 1999ms, kNow), -1);
  // Even the extreme time_point values, whose difference overflows the clock's range, keep the
  // right sign.
  EXPECT_GT(endpoint::remaining_seconds(system_clock::time_point::max(), system_clock::time_point::min()), 0);
  EXPECT_LT(endpoint::remaining_seconds(system_clock::time_point::min(), kNow), 0);
}

}  // namespace
