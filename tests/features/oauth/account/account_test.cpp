/*
 * Tests the Google account flow of oauth::account against two FakeHttpsServer instances. api_
 * stands for the product API and answers by exact request target from the answers_ table, while
 * people_ returns the People API answer. SetUp points env_config at api_, points the People URL in
 * settings_ at people_, and fixes the wall clock at kNow so every timestamp in request bodies is
 * predictable. Tests store a Google token in SecureStorage and run the async functions with
 * run_async. They then inspect the recorded requests, the stored data and the captured log lines.
 */
#include "features/oauth/account/account.hpp"

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shared/env_config.hpp"
#include "shared/secure_storage.hpp"
#include "support/app_support_test.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"
#include "support/log_capture.hpp"

namespace {
using namespace veltrin_lib::features::oauth::account;
namespace env_config = veltrin_lib::shared::env_config;
using test_support::FakeHttpsServer;
using test_support::FakeResponse;
using test_support::RecordedRequest;
using test_support::run_async;
using veltrin_lib::shared::secure_storage::SecureStorage;
using veltrin_lib::shared::secure_storage::TokenInfo;
using namespace std::chrono_literals;

// Fixed wall time fed to the code through settings_.wall; the expected bodies spell it in two ISO
// forms, one with +00:00 and one with Z.
const std::chrono::system_clock::time_point kNow{std::chrono::sys_days{std::chrono::year{2025} / 4 / 5} + 10h};

// Holds two names, so the mapping can be seen to take only the first element of each list.
const Json kPeopleAnswer = Json::parse(R"({
  "resourceName": "people/1234567890",
  "names": [{"displayName": "山田 太郎"}, {"displayName": "other"}],
  "emailAddresses": [{"value": "taro@example.com", "metadata": {"verified": true}}],
  "photos": [{"url": "https://img.example/p.png"}],
  "locales": [{"value": "ja"}]
})");

// The product's authentication API on loopback: fixed answers by path, every request recorded.
class Account : public test_support::AppSupportTest {
 protected:
  void SetUp() override {
    env_config::testing::set({api_.base_url(), api_.base_url()});
    // Request targets include the query, so an answer only matches the exact path, and any target
    // without an answer gets a JSON 404. The mutex guards answers_ because the handler can be
    // called while a test replaces answers.
    api_.set_handler([this](const RecordedRequest& request) {
      std::lock_guard lock(mutex_);
      auto it = answers_.find(request.target);
      if (it != answers_.end()) return it->second;
      return FakeResponse::json(404, R"({"error":"not found"})");
    });
    // Default answers make the verify, user save and event calls succeed; tests override single
    // targets with answer().
    answer("/api/v1/auth/verify", 200, R"({"valid":true})");
    answer("/api/v1/users", 200, "{}");
    answer("/api/v1/events", 200, "{}");
    people_.set_handler([](const RecordedRequest&) { return FakeResponse::json(200, kPeopleAnswer.dump()); });
    settings_.people_api_url = people_.base_url() + "/v1/people/me";
    settings_.wall = [] { return kNow; };
  }

  void answer(const std::string& target, unsigned status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[target] = FakeResponse::json(status, std::move(body));
  }
  // Defaults to an expiry one hour after kNow, well clear of the 300 second margin that
  // GetAndSaveExpiryBoundary checks.
  static void store_google_token(std::chrono::system_clock::time_point expires_at = kNow + 3600s) {
    ASSERT_TRUE(SecureStorage::open().save_token_info(
        "google", TokenInfo{"g-access", "g-refresh", expires_at, "Bearer", "openid email profile"}));
  }
  std::vector<std::string> api_targets() const {
    std::vector<std::string> targets;
    for (const auto& r : api_.requests()) targets.push_back(r.method + " " + r.target);
    return targets;
  }
  // Created on first use and reused for the rest of the test.
  const SharedHttpClient& http() {
    if (!http_) http_ = SharedHttpClient::create().value();
    return *http_;
  }

  FakeHttpsServer api_;
  FakeHttpsServer people_;
  AccountSettings settings_;
  std::mutex mutex_;
  std::map<std::string, FakeResponse> answers_;
  std::optional<SharedHttpClient> http_;
};

// ---- People API ----

TEST(PeopleAnswer, MapsTheFirstElements) {
  // The id is resourceName with its people/ prefix removed. Name, email, picture and locale come
  // from the first entry of each list, and verified_email comes from the email's metadata.
  auto profile = profile_from_people_answer(kPeopleAnswer);
  ASSERT_TRUE(profile) << profile.error();
  Json j = *profile;
  EXPECT_EQ(
      j.dump(),
      R"({"id":"1234567890","email":"taro@example.com","name":"山田 太郎","picture":"https://img.example/p.png","verified_email":true,"locale":"ja"})");
}

// Each case edits a copy of kPeopleAnswer; an empty error means the mapping must succeed, and
// check then inspects the result. The required parts are the object itself, a text resourceName
// with the people/ prefix, a first name with displayName, and a first email with value. The prefix
// alone yields an empty id, and a missing or non-boolean verified gives false. Missing photos or
// locales give nullopt.
TEST(PeopleAnswer, MissingValuesTable) {
  struct Case {
    std::string name;
    std::function<void(Json&)> edit;
    std::string error;  // empty: mapped
    std::function<void(const UserProfile&)> check;
  };
  const std::vector<Case> cases = {
      {"not an object", [](Json& a) { a = Json::array(); }, "ユーザーIDが見つかりません", {}},
      {"no resourceName", [](Json& a) { a.erase("resourceName"); }, "ユーザーIDが見つかりません", {}},
      {"numeric resourceName", [](Json& a) { a["resourceName"] = 5; }, "ユーザーIDが見つかりません", {}},
      {"other prefix", [](Json& a) { a["resourceName"] = "users/123"; }, "無効なresourceNameフォーマットです", {}},
      {"empty names", [](Json& a) { a["names"] = Json::array(); }, "ユーザー名が見つかりません", {}},
      {"name without displayName",
       [](Json& a) {
         a["names"] = Json::array({Json{{"givenName", "x"}}});
       },
       "ユーザー名が見つかりません",
       {}},
      {"no emailAddresses", [](Json& a) { a.erase("emailAddresses"); }, "メールアドレスが見つかりません", {}},
      {"email without value",
       [](Json& a) { a["emailAddresses"] = Json::array({Json::object()}); },
       "メールアドレスの値が見つかりません",
       {}},
      {"prefix only", [](Json& a) { a["resourceName"] = "people/"; }, "",
       [](const UserProfile& p) { EXPECT_EQ(p.id, ""); }},
      {"no metadata", [](Json& a) { a["emailAddresses"][0].erase("metadata"); }, "",
       [](const UserProfile& p) { EXPECT_FALSE(p.verified_email); }},
      {"verified as text", [](Json& a) { a["emailAddresses"][0]["metadata"]["verified"] = "true"; }, "",
       [](const UserProfile& p) { EXPECT_FALSE(p.verified_email); }},
      {"empty photos, no locales",
       [](Json& a) {
         a["photos"] = Json::array();
         a.erase("locales");
       },
       "",
       [](const UserProfile& p) {
         EXPECT_EQ(p.picture, std::nullopt);
         EXPECT_EQ(p.locale, std::nullopt);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer = kPeopleAnswer;
    c.edit(answer);
    auto profile = profile_from_people_answer(answer);
    if (c.error.empty()) {
      ASSERT_TRUE(profile) << profile.error();
      c.check(*profile);
    } else {
      ASSERT_FALSE(profile);
      EXPECT_EQ(profile.error(), c.error);
    }
  }
}

// The People request is a GET with the field list percent-encoded in the query, commas as %2C. It
// sends a Bearer header built from the given token and no User-Agent header. A successful fetch
// writes no log lines at all.
TEST_F(Account, FetchSendsTheFieldsAndTheBearerToken) {
  test_support::LogCapture capture;
  auto profile = run_async(fetch_google_user_info("tok-1", settings_));
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->id, "1234567890");
  auto requests = people_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/people/me?personFields=names%2CemailAddresses%2Cphotos%2Clocales");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  EXPECT_FALSE(requests[0].header("User-Agent").has_value());
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_TRUE(capture.error_lines().empty());
}

// A non-200 status is reported with its reason phrase and the body, and a non-JSON body fails
// parsing. A token holding CR LF is refused before any request reaches the server, which the
// unchanged request count proves. A closed port gives a request-sending error.
TEST_F(Account, FetchFailures) {
  people_.enqueue(FakeResponse::json(401, R"({"error":"unauthenticated"})"));
  auto status = run_async(fetch_google_user_info("t", settings_));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), R"(Google People APIエラー (401 Unauthorized): {"error":"unauthenticated"})");

  people_.enqueue(FakeResponse::json(200, "<html>"));
  auto not_json = run_async(fetch_google_user_info("t", settings_));
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().starts_with("ユーザー情報レスポンスの解析に失敗しました: ")) << not_json.error();

  auto before = people_.requests().size();
  auto bad_header = run_async(fetch_google_user_info("t\r\nX-Injected: 1", settings_));
  ASSERT_FALSE(bad_header);
  EXPECT_TRUE(bad_header.error().starts_with("Google People APIリクエストに失敗しました: ")) << bad_header.error();
  EXPECT_EQ(people_.requests().size(), before);

  AccountSettings nowhere = settings_;
  nowhere.people_api_url = "https://127.0.0.1:" + std::to_string(test_support::unused_port()) + "/v1/people/me";
  auto unreachable = run_async(fetch_google_user_info("t", nowhere));
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Google People APIリクエストに失敗しました: error sending request"))
      << unreachable.error();
}

// ---- get_and_save_user_profile ----

TEST_F(Account, GetAndSaveStoresSendsAndRecordsTheLogin) {
  // With a valid token the flow verifies it, fetches the profile, stores it locally, posts it to
  // /api/v1/users and posts a login_success event. Every product API request carries the Google
  // access token as Bearer. The user body adds updated_at and the event body adds client_info.
  store_google_token();
  test_support::LogCapture capture;
  auto profile = run_async(get_and_save_user_profile(http(), settings_));
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->email, "taro@example.com");
  EXPECT_EQ(SecureStorage::open().load_user_profile().value(), profile);

  EXPECT_EQ(api_targets(),
            (std::vector<std::string>{"POST /api/v1/auth/verify", "POST /api/v1/users", "POST /api/v1/events"}));
  auto requests = api_.requests();
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization"), "Bearer g-access");
  EXPECT_EQ(
      requests[1].body,
      R"({"id":"1234567890","email":"taro@example.com","name":"山田 太郎","picture":"https://img.example/p.png","verified_email":true,"locale":"ja","updated_at":"2025-04-05T10:00:00+00:00"})");
  EXPECT_EQ(
      requests[2].body,
      R"({"user_id":"1234567890","event_type":"login_success","timestamp":"2025-04-05T10:00:00+00:00","client_info":{"platform":"linux","version":"1.0.0"}})");
  EXPECT_TRUE(capture.contains("ユーザー情報をAPIサーバー経由でデータベースに保存しました"));
  EXPECT_TRUE(capture.error_lines().empty());
}

// The token counts as expired when 300 seconds or less remain. kNow + 300s is refused before any
// API request, and kNow + 301s passes.
TEST_F(Account, GetAndSaveExpiryBoundary) {
  store_google_token(kNow + 300s);
  auto expired = run_async(get_and_save_user_profile(http(), settings_));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), "アクセストークンが期限切れです。再ログインしてください。");
  EXPECT_TRUE(api_.requests().empty());

  store_google_token(kNow + 301s);
  EXPECT_TRUE(run_async(get_and_save_user_profile(http(), settings_)));
}

// Without a stored token the call fails at once. With a token that the API refuses, it fails
// before the People API is called and stores no profile.
TEST_F(Account, GetAndSaveRejections) {
  auto no_token = run_async(get_and_save_user_profile(http(), settings_));
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error(), "アクセストークンが見つかりません");

  store_google_token();
  answer("/api/v1/auth/verify", 401, "{}");
  auto invalid = run_async(get_and_save_user_profile(http(), settings_));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "アクセストークンが無効です。再ログインしてください。");
  EXPECT_TRUE(people_.requests().empty());
  EXPECT_FALSE(SecureStorage::open().load_user_profile().value().has_value());
}

// A refused user save is logged as an error and the flow goes on offline. The profile is still
// stored and returned, and no login event is sent after the failure.
TEST_F(Account, GetAndSaveKeepsTheProfileWhenTheProductApiRefusesIt) {
  store_google_token();
  answer("/api/v1/users", 400, "{}");
  test_support::LogCapture capture;
  auto profile = run_async(get_and_save_user_profile(http(), settings_));
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_TRUE(SecureStorage::open().load_user_profile().value().has_value());
  EXPECT_EQ(api_targets(), (std::vector<std::string>{"POST /api/v1/auth/verify", "POST /api/v1/users"}));
  EXPECT_EQ(capture.error_lines(),
            std::vector<std::string>{
                "APIサーバー経由でのユーザー情報保存に失敗しました: クライアントエラー: 400 Bad Request"});
  EXPECT_TRUE(capture.contains("オフラインモードとして動作を継続します（ローカルキャッシュを使用）"));
}

// A failed login event only adds an error line; the call still succeeds.
TEST_F(Account, GetAndSaveIgnoresAFailedLoginEvent) {
  store_google_token();
  answer("/api/v1/events", 404, "{}");
  test_support::LogCapture capture;
  EXPECT_TRUE(run_async(get_and_save_user_profile(http(), settings_)));
  EXPECT_EQ(capture.error_lines(),
            std::vector<std::string>{"ログイン履歴の記録に失敗しました: クライアントエラー: 404 Not Found"});
}

// ---- stored profile and logout ----

TEST_F(Account, GetUserProfileReportsWhatIsStored) {
  {
    // Three stored states are checked. Nothing stored gives an empty optional, and a profile
    // without verified_email is read with verified_email true. A profile missing name fails with
    // the deserialisation error, which is also logged.
    test_support::LogCapture capture;
    auto none = get_user_profile();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_TRUE(capture.contains("⚠️ ユーザープロフィールが保存されていません"));
  }
  ASSERT_TRUE(
      SecureStorage::open().save_json("google_user_profile", Json{{"id", "7"}, {"email", "e@x"}, {"name", "N"}}));
  {
    test_support::LogCapture capture;
    auto stored = get_user_profile();
    ASSERT_TRUE(stored);
    EXPECT_TRUE((*stored)->verified_email);
    EXPECT_TRUE(capture.contains("✅ ユーザープロフィールを取得: N (e@x)"));
  }
  ASSERT_TRUE(SecureStorage::open().save_json("google_user_profile", Json{{"id", "7"}, {"email", "e@x"}}));
  {
    test_support::LogCapture capture;
    auto broken = get_user_profile();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "JSONデシリアライズに失敗しました (google_user_profile): missing field `name`");
    EXPECT_TRUE(capture.contains("❌ ユーザープロフィールの取得に失敗: " + broken.error()));
  }
}

// Logout reads the stored profile to send a logout event with its id, then clears the Google
// token, the API tokens and the profile. Only oauth_state and offline_mode_info are left. The last
// two log lines are fixed. A second logout, with no token left, sends nothing and still succeeds.
TEST_F(Account, LogoutSendsTheEventFirstThenRemovesEverySessionKey) {
  store_google_token();
  auto store = SecureStorage::open();
  ASSERT_TRUE(store.set_string("api_jwt_token", "a.b.c"));
  ASSERT_TRUE(store.set_string("jwt_refresh_token", "r"));
  ASSERT_TRUE(store.set_string("oauth_state", "s"));
  ASSERT_TRUE(store.save_json("offline_mode_info", Json{{"enabled", true}}));
  ASSERT_TRUE(store.save_json("google_user_profile", Json{{"id", "42"}, {"email", "e@x"}, {"name", "N"}}));

  test_support::LogCapture capture;
  ASSERT_TRUE(run_async(logout(http(), settings_)));
  auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v1/events");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer g-access");
  EXPECT_EQ(Json::parse(requests[0].body)["event_type"], "logout");
  EXPECT_EQ(Json::parse(requests[0].body)["user_id"], "42");

  auto left = SecureStorage::open().read_store().value();
  std::vector<std::string> keys;
  for (const auto& [k, v] : left.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"oauth_state", "offline_mode_info"}));
  auto lines = capture.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "🗑️ トークンをクリアしました: google");
  EXPECT_EQ(lines.back(), "ログアウトが完了しました。全てのトークンとキャッシュがクリアされました。");

  // Nothing left to send: no event, and the second logout succeeds as well.
  ASSERT_TRUE(run_async(logout(http(), settings_)));
  EXPECT_EQ(api_.requests().size(), 1u);
}

// A refused logout event is logged, but the tokens are removed anyway.
TEST_F(Account, LogoutGoesOnWhenTheEventFails) {
  store_google_token();
  ASSERT_TRUE(
      SecureStorage::open().save_json("google_user_profile", Json{{"id", "42"}, {"email", "e"}, {"name", "N"}}));
  answer("/api/v1/events", 403, "{}");
  test_support::LogCapture capture;
  ASSERT_TRUE(run_async(logout(http(), settings_)));
  EXPECT_EQ(capture.error_lines(),
            std::vector<std::string>{"ログアウトイベントの記録に失敗しました: アクセスが拒否されました"});
  EXPECT_FALSE(SecureStorage::open().read_store()->contains("google_access_token"));
}

// A store file holding a JSON array instead of an object cannot be parsed. Logout then fails with
// the parse error before any request and before the completion message.
TEST_F(Account, LogoutRejectsWhenTheStoreCannotBeWritten) {
  test_support::write_bytes(SecureStorage::open().path(), "[]");
  test_support::LogCapture capture;
  auto result = run_async(logout(http(), settings_));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("JSONのパースに失敗: ")) << result.error();
  EXPECT_FALSE(capture.contains("ログアウトが完了しました"));
  EXPECT_TRUE(api_.requests().empty());
}

// ---- account calls ----

TEST_F(Account, AccountCallsNeedAStoredGoogleTokenAndAnHttpsBase) {
  // send_login_event needs a stored Google token. Once one is stored, a base URL that is plain
  // http is refused before any request.
  auto no_token = run_async(send_login_event(http(), "1", "login", settings_));
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error(), "アクセストークンが見つかりません");

  store_google_token();
  env_config::testing::set({"http://127.0.0.1:1", "http://127.0.0.1:1"});
  auto plain = run_async(sync_with_api_server(http()));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "APIサーバーのURLはHTTPS必須です");
  EXPECT_TRUE(api_.requests().empty());
}

// Event and user bodies keep member order, write absent optionals as null, and use the event name
// exactly as given. A 404 from the API becomes the client error text with status and reason.
TEST_F(Account, LoginEventAndUserRecordBodies) {
  store_google_token();
  ASSERT_TRUE(run_async(send_login_event(http(), "u-1", "custom event", settings_)));
  UserProfile profile{"9", "m@x", "M", std::nullopt, false, std::nullopt};
  ASSERT_TRUE(run_async(send_user_to_api(http(), profile, settings_)));
  auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(
      requests[0].body,
      R"({"user_id":"u-1","event_type":"custom event","timestamp":"2025-04-05T10:00:00+00:00","client_info":{"platform":"linux","version":"1.0.0"}})");
  EXPECT_EQ(
      requests[1].body,
      R"({"id":"9","email":"m@x","name":"M","picture":null,"verified_email":false,"locale":null,"updated_at":"2025-04-05T10:00:00+00:00"})");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");

  answer("/api/v1/events", 404, "{}");
  auto refused = run_async(send_login_event(http(), "u-1", "x", settings_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "クライアントエラー: 404 Not Found");
}

// path_segment percent-encodes every byte except ASCII letters, digits, -, _, ~ and dots, using
// upper-case hex. A segment made only of one or two dots is encoded entirely, so . becomes %2E and
// .. becomes %2E%2E, while ... and a.. keep their dots. An existing %2E becomes %252E, so input is
// never decoded first. The loop over all 256 bytes proves the kept set and the %XX form for every
// other byte. It skips the dot, whose single-byte result is %2E.
TEST(PathSegment, NoSlashOrDotSegmentSurvives) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1234567890", "1234567890"},
      {"a/b", "a%2Fb"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"../admin", "..%2Fadmin"},
      {"a.b-c_d~e", "a.b-c_d~e"},
      {"x?y#z", "x%3Fy%23z"},
      {"é %", "%C3%A9%20%25"},
      {"", ""},
      {"...", "..."},
      {"a..", "a.."},
      {"*+!", "%2A%2B%21"},
      {std::string("\0", 1), "%00"},
      {"\x7f\xff", "%7F%FF"},
      {"%2E", "%252E"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(path_segment(in), out) << in;
  std::string kept;
  for (int c = 0; c < 256; ++c) {
    const std::string byte(1, static_cast<char>(c));
    const auto encoded = path_segment(byte);
    if (encoded == byte) {
      kept += byte;
    } else if (c != '.') {
      EXPECT_EQ(encoded, fmt::format("%{:02X}", c)) << c;
    }
  }
  EXPECT_EQ(kept, "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~");
}

// The user id is sent as one encoded path segment, so a/../b asks for /api/v1/users/a%2F..%2Fb.
// Optional members of the wrong type become null or false, as with the numeric picture and the
// text verified_email, and unknown members are dropped. A missing id, email or name, or a
// non-object body, gives the error for the first missing member.
TEST_F(Account, GetUserFromDatabase) {
  store_google_token();
  answer("/api/v1/users/a%2F..%2Fb", 200,
         R"({"id":"a/../b","email":"e@x","name":"N","picture":5,"verified_email":"yes","locale":"ja","extra":1})");
  auto user = run_async(get_user_from_database(http(), "a/../b"));
  ASSERT_TRUE(user) << user.error();
  Json j = *user;
  EXPECT_EQ(j.dump(),
            R"({"id":"a/../b","email":"e@x","name":"N","picture":null,"verified_email":false,"locale":"ja"})");
  EXPECT_EQ(api_.requests().back().method, "GET");
  EXPECT_EQ(api_.requests().back().header("Authorization"), "Bearer g-access");

  const std::vector<std::pair<std::string, std::string>> missing = {
      {R"({"email":"e","name":"n"})", "ユーザーIDが見つかりません"},
      {R"({"id":"1","name":"n"})", "メールアドレスが見つかりません"},
      {R"({"id":"1","email":"e"})", "ユーザー名が見つかりません"},
      {R"([])", "ユーザーIDが見つかりません"},
  };
  for (const auto& [body, error] : missing) {
    answer("/api/v1/users/m", 200, body);
    auto result = run_async(get_user_from_database(http(), "m"));
    ASSERT_FALSE(result) << body;
    EXPECT_EQ(result.error(), error);
  }
  auto unknown = run_async(get_user_from_database(http(), "nobody"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "クライアントエラー: 404 Not Found");
}

// Sync answers are read leniently: missing or mistyped members fall back to false, 0 and the
// default message, and a non-object body gives all defaults. Counts above 32 bits keep only their
// low 32 bits, so 4294967299 becomes 3 and 18446744073709551615 becomes 4294967295. Each case logs
// the completion line with the final message, and the request body is an empty object.
TEST_F(Account, SyncCountsTable) {
  store_google_token();
  struct Case {
    std::string answer;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"{}", R"({"success":false,"synced_records":0,"failed_records":0,"message":"同期完了"})"},
      {R"({"success":true,"synced_records":12,"failed_records":1,"message":"ok"})",
       R"({"success":true,"synced_records":12,"failed_records":1,"message":"ok"})"},
      {R"({"success":"true","synced_records":-1,"failed_records":2.5,"message":7})",
       R"({"success":false,"synced_records":0,"failed_records":0,"message":"同期完了"})"},
      {R"({"success":true,"synced_records":4294967299,"failed_records":18446744073709551615})",
       R"({"success":true,"synced_records":3,"failed_records":4294967295,"message":"同期完了"})"},
      {"[1,2]", R"({"success":false,"synced_records":0,"failed_records":0,"message":"同期完了"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    answer("/api/v1/sync", 200, c.answer);
    test_support::LogCapture capture;
    auto result = run_async(sync_with_api_server(http()));
    ASSERT_TRUE(result) << result.error();
    Json j = *result;
    EXPECT_EQ(j.dump(), c.result);
    EXPECT_TRUE(capture.contains("APIサーバーとの同期が完了しました: " + j["message"].get<std::string>()));
  }
  EXPECT_EQ(api_.requests().back().body, "{}");
}

// A failed sync does not reject. It resolves with zero counts and a message that carries the
// failure, and it logs that failure once.
TEST_F(Account, FailedSyncResolves) {
  store_google_token();
  answer("/api/v1/sync", 401, "{}");
  test_support::LogCapture capture;
  auto result = run_async(sync_with_api_server(http()));
  ASSERT_TRUE(result);
  Json j = *result;
  EXPECT_EQ(
      j.dump(),
      R"({"success":false,"synced_records":0,"failed_records":0,"message":"同期に失敗しました。ローカルキャッシュを使用します: 認証に失敗しました。トークンが無効です"})");
  EXPECT_EQ(capture.error_lines(),
            std::vector<std::string>{"APIサーバーとの同期に失敗しました: 認証に失敗しました。トークンが無効です"});
}

// Without a stored token only GET /health is sent, with no Authorization header. auth_valid then
// stays false and response_time_ms is null. With a token, a 500 from /health marks the server
// unreachable, but the token is still verified. A 401 from verify sets auth_valid false, and a
// plain http base is refused before any request.
TEST_F(Account, ApiServerConnectivity) {
  answer("/health", 204, "");
  auto anonymous = run_async(check_api_server_connectivity(http(), settings_));
  ASSERT_TRUE(anonymous) << anonymous.error();
  Json j = *anonymous;
  EXPECT_EQ(j.dump(), R"({"is_reachable":true,"auth_valid":false,"base_url":")" + api_.base_url() +
                          R"(","last_check":"2025-04-05T10:00:00Z","response_time_ms":null})");
  EXPECT_EQ(api_targets(), std::vector<std::string>{"GET /health"});
  EXPECT_FALSE(api_.requests()[0].header("Authorization").has_value());

  store_google_token();
  answer("/health", 500, "{}");
  auto with_token = run_async(check_api_server_connectivity(http(), settings_));
  ASSERT_TRUE(with_token);
  EXPECT_FALSE(with_token->is_reachable);
  EXPECT_TRUE(with_token->auth_valid);
  // The health request is not retried.
  EXPECT_EQ(api_targets(), (std::vector<std::string>{"GET /health", "GET /health", "POST /api/v1/auth/verify"}));

  answer("/api/v1/auth/verify", 401, "{}");
  auto refused = run_async(check_api_server_connectivity(http(), settings_));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->auth_valid);

  env_config::testing::set({"http://127.0.0.1:1", "http://127.0.0.1:1"});
  auto plain = run_async(check_api_server_connectivity(http(), settings_));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "APIサーバーのURLはHTTPS必須です");
}

}  // namespace
