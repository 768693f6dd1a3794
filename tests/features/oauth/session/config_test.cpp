/*
 * Tests the OAuth settings module: field checks on an OAuthConfig, reading one from a JSON object,
 * building one from the environment URLs, writing it to the settings folder, and probing the API
 * server's /health endpoint. Before each test the fixture points the environment config at
 * placeholder hosts. Health tests repoint it at a loopback FakeHttpsServer. TearDown clears HOME
 * and the user-database override that the no-home test sets. Expectations compare exact error
 * text, so the order in which checks run and their wording are part of what is pinned here.
 */
#include "features/oauth/session/config.hpp"

#include <sys/stat.h>
#include <fstream>

#include <gtest/gtest.h>

#include "shared/env_config.hpp"
#include "shared/environment.hpp"
#include "shared/platform_paths.hpp"
#include "shared/secure_storage.hpp"
#include "support/app_support_test.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrin_lib::features::oauth;
using test_support::FakeResponse;
using test_support::run_async;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::secure_storage::SecureStorage;
using veltrin_lib::shared::secure_storage::TokenInfo;
using namespace std::chrono_literals;
namespace environment = veltrin_lib::shared::environment;
namespace env_config = veltrin_lib::shared::env_config;
namespace platform = veltrin_lib::shared::platform;

class OAuthConfigTest : public test_support::AppSupportTest {
 protected:
  // Placeholder hosts keep every test off real servers. The first URL is the one get_oauth_config
  // reports as api_base_url.
  void SetUp() override { env_config::testing::set({"https://auth.invalid/prod", "https://record.invalid/prod"}); }
  // Undoes the HOME and user-database overrides from NoHomeFolderFailsEveryCommand so that later
  // tests resolve the settings folder under the scratch root again.
  void TearDown() override {
    environment::unset("HOME");
    platform::testing::set_user_database_home(std::nullopt);
  }
  // Replaces only the first environment URL, appending suffix unchanged. A suffix of "/" shows
  // that the health path is joined without normalising, giving "//health".
  void point_at(const test_support::FakeHttpsServer& server, std::string suffix = "") {
    env_config::testing::set({server.base_url() + suffix, "https://record.invalid/prod"});
  }
  // The folder the manager creates under the scratch root; both the settings file and the 0700
  // permission check use it.
  fs::path settings_dir() const { return root_ / "quorvel-log"; }

  // Binds to the base fixture's scratch directory. The base is constructed first, so the reference
  // is valid for the fixture's whole life.
  const fs::path& root_ = scratch_.path();
};

// A config that passes every field check: a client id with the apps.googleusercontent.com suffix,
// three https URLs, the required scopes openid, email and profile, and test_mode true. Each case
// mutates its own copy.
OAuthConfig valid_config() {
  return {"1234-abc.apps.googleusercontent.com", "https://accounts.example/auth",
          "https://oauth2.example/token",        "https://api.example",
          {"openid", "email", "profile"},        true};
}

// Each case changes one field of a valid config and expects the first failure the validator
// reports. The cases show this order: client id empty, client id format, URL emptiness, scopes
// empty, https schemes, then required scopes in the order openid, email, profile.
TEST(OAuthConfigFields, ChecksInTheirFixedOrder) {
  struct Case {
    std::string name;
    std::function<void(OAuthConfig&)> change;
    std::string failure;  // empty: valid
  };
  const std::vector<Case> cases = {
      {"valid", [](OAuthConfig&) {}, ""},
      {"test mode is not checked", [](OAuthConfig& c) { c.test_mode = false; }, ""},
      {"empty client id", [](OAuthConfig& c) { c.client_id.clear(); }, "Client IDが設定されていません"},
      {"client id suffix is case-sensitive", [](OAuthConfig& c) { c.client_id = "x.apps.GoogleUserContent.com"; },
       "無効なGoogle OAuth Client ID形式です"},
      {"blank client id is not empty", [](OAuthConfig& c) { c.client_id = " "; },
       "無効なGoogle OAuth Client ID形式です"},
      {"emptiness before https",
       [](OAuthConfig& c) {
         // With an empty token URL and an http auth URL, the expected message is the empty-token
         // one, so all emptiness checks run before any scheme check.
         c.token_url.clear();
         c.auth_url = "http://accounts.example/auth";
       },
       "トークンURLが設定されていません"},
      {"empty auth url", [](OAuthConfig& c) { c.auth_url.clear(); }, "認証URLが設定されていません"},
      {"empty api url", [](OAuthConfig& c) { c.api_base_url.clear(); }, "API サーバーURLが設定されていません"},
      {"no scopes", [](OAuthConfig& c) { c.scopes.clear(); }, "スコープが設定されていません"},
      {"upper-case scheme", [](OAuthConfig& c) { c.auth_url = "HTTPS://a"; }, "認証URLはHTTPSである必要があります"},
      {"http token url", [](OAuthConfig& c) { c.token_url = "http://t"; }, "トークンURLはHTTPSである必要があります"},
      {"http api url", [](OAuthConfig& c) { c.api_base_url = "http://a"; },
       "API サーバーURLはHTTPSである必要があります"},
      {"missing email",
       [](OAuthConfig& c) {
         // Only email is absent, and it is named even though openid and profile come before and
         // after it.
         c.scopes = {"openid", "profile"};
       },
       "必須スコープ 'email' が設定されていません"},
      {"scope with a blank",
       [](OAuthConfig& c) {
         // Scopes are not trimmed, so " openid" leaves openid reported as missing.
         c.scopes = {" openid", "email", "profile"};
       },
       "必須スコープ 'openid' が設定されていません"},
      {"first missing in order", [](OAuthConfig& c) { c.scopes = {"x"}; },
       "必須スコープ 'openid' が設定されていません"},
  };
  for (const auto& c : cases) {
    auto config = valid_config();
    c.change(config);
    // The result carries a bool on success, so a pass needs both a value and true.
    auto result = validate_oauth_config_fields(config);
    if (c.failure.empty()) {
      EXPECT_TRUE(result && *result) << c.name;
    } else {
      // On an unexpected pass, the string "passed" is compared instead, so the failure output
      // names the case.
      EXPECT_EQ(result ? std::string("passed") : result.error(), c.failure) << c.name;
    }
  }
}

// read_oauth_config is strict on required keys and types but ignores unknown keys. Its messages
// take the form "missing field `x`" or "invalid type: ..., expected ...". Every field is required,
// test_mode included.
TEST(OAuthConfigFields, ReadsThePagesObject) {
  struct Case {
    Json value;
    std::string failure;
  };
  // good is the JSON form of valid_config. Its exact dump is pinned at the end of the test.
  auto good = Json(valid_config());
  // Each helper copies good, so the cases do not affect one another.
  auto without = [&](const char* key) {
    auto j = good;
    j.erase(key);
    return j;
  };
  auto with = [&](const char* key, Json v) {
    auto j = good;
    j[key] = std::move(v);
    return j;
  };
  const std::vector<Case> cases = {
      {good, ""},
      {with("extra", 1), ""},
      {without("client_id"), "missing field `client_id`"},
      {without("test_mode"), "missing field `test_mode`"},
      {with("scopes", "openid"), "invalid type: string \"openid\", expected a sequence"},
      {with("scopes", Json::array({"openid", 5})), "invalid type: integer `5`, expected a string"},
      {with("test_mode", nullptr), "invalid type: null, expected a boolean"},
      {with("token_url", 7), "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    auto read = read_oauth_config(c.value);
    if (c.failure.empty()) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, valid_config());
    } else {
      // The dumped input labels a failing case.
      EXPECT_EQ(read ? std::string("read") : read.error(), c.failure) << c.value.dump();
    }
  }
  // Keys follow the struct's field order, scopes are an array, and test_mode is a JSON boolean.
  EXPECT_EQ(good.dump(),
            R"({"client_id":"1234-abc.apps.googleusercontent.com","auth_url":"https://accounts.example/auth",)"
            R"("token_url":"https://oauth2.example/token","api_base_url":"https://api.example",)"
            R"("scopes":["openid","email","profile"],"test_mode":true})");
}

// With only environment values, client id, auth and token URLs and scopes come out empty and
// test_mode false, while api_base_url is the first environment URL. Getting the config also logs
// that URL and creates the settings folder.
TEST_F(OAuthConfigTest, SettingsComeFromTheEnvironment) {
  test_support::LogCapture logs;
  auto config = get_oauth_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(*config, (OAuthConfig{"", "", "", "https://auth.invalid/prod", {}, false}));
  EXPECT_NE(std::find(logs.lines().begin(), logs.lines().end(), "✅ APIサーバーURL: https://auth.invalid/prod"),
            logs.lines().end());
  // Creating the manager made the settings folder, owner-only.
  struct stat info {};
  ASSERT_EQ(::stat(settings_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The environment-derived settings never pass the field checks.
  EXPECT_EQ(validate_oauth_config(*config).error(), "Client IDが設定されていません");
  // validate_oauth_config answers true for a valid config, wrapped in a successful result.
  EXPECT_TRUE(*validate_oauth_config(valid_config()));
}

// With XDG_DATA_HOME and HOME empty and no user-database home, no settings folder can be found.
// Every config command then fails with the same message before doing anything else.
TEST_F(OAuthConfigTest, NoHomeFolderFailsEveryCommand) {
  environment::set("XDG_DATA_HOME", "");
  environment::set("HOME", "");
  platform::testing::set_user_database_home(std::optional<std::string>{});
  EXPECT_EQ(get_oauth_config().error(), "設定ディレクトリが見つかりません");
  EXPECT_EQ(validate_oauth_config(valid_config()).error(), "設定ディレクトリが見つかりません");
  EXPECT_EQ(set_oauth_config(valid_config()).error(), "設定ディレクトリが見つかりません");
  EXPECT_EQ(run_async(get_config_details()).error(), "設定ディレクトリが見つかりません");
}

TEST_F(OAuthConfigTest, UncreatableFolderIsReported) {
  // A regular file where the folder should go makes creation fail. The message is a fixed prefix
  // followed by the system's reason.
  std::ofstream(root_ / "quorvel-log") << "a file in the way";
  auto config = get_oauth_config();
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().starts_with("設定ディレクトリの作成に失敗しました: ")) << config.error();
}

// set_oauth_config validates first, so a failure leaves no file and the tokens untouched. On
// success it writes pretty JSON with mode 0600 and clears the Google token info and
// google_refresh_token, but keeps api_jwt_token.
TEST_F(OAuthConfigTest, SetWritesTheFileAndClearsTheGoogleTokens) {
  auto store = SecureStorage::open();
  ASSERT_TRUE(store.save_token_info("google", TokenInfo{"a", "r", std::chrono::system_clock::now(), "Bearer", "s"}));
  ASSERT_TRUE(store.set_string("api_jwt_token", "x.y.z"));

  // A failed check writes nothing and keeps the tokens.
  auto invalid = valid_config();
  // Dropping email and profile makes email the first missing required scope, since openid is
  // present.
  invalid.scopes = {"openid"};
  EXPECT_EQ(set_oauth_config(invalid).error(), "必須スコープ 'email' が設定されていません");
  EXPECT_FALSE(fs::exists(settings_dir() / "oauth_config.json"));

  ASSERT_TRUE(set_oauth_config(valid_config()));
  std::ifstream in(settings_dir() / "oauth_config.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The file holds exactly the pretty dump, with two-space indents, as the next check spells out.
  EXPECT_EQ(text, veltrin_lib::shared::dump_pretty(Json(valid_config())));
  EXPECT_TRUE(text.starts_with("{\n  \"client_id\": \"1234-abc.apps.googleusercontent.com\",\n"));
  struct stat info {};
  ASSERT_EQ(::stat((settings_dir() / "oauth_config.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Reopening the store reads what was persisted rather than a cached handle.
  auto after = SecureStorage::open();
  EXPECT_FALSE(*after.load_token_info("google"));
  EXPECT_FALSE(*after.get_string("google_refresh_token"));
  EXPECT_EQ(*after.get_string("api_jwt_token"), "x.y.z");
  // Nothing reads the file back.
  EXPECT_EQ(get_oauth_config()->client_id, "");
}

// Status 200 and 204 count as healthy; 404, 503 and a dropped connection do not. Each case
// enqueues two answers because check_api_config_availability and get_config_details each send one
// GET /health. Unhealthy is reported as config_source "environment" by the first and "none" by the
// second.
TEST_F(OAuthConfigTest, HealthDecidesTheWording) {
  struct Case {
    std::string name;
    FakeResponse answer;
    bool healthy;
  };
  const std::vector<Case> cases = {
      {"200", FakeResponse::json(200, "{}"), true},
      {"204", FakeResponse{204, {}, "", 0ms, false}, true},
      {"503", FakeResponse::json(503, "{}"), false},
      {"404", FakeResponse::json(404, "{}"), false},
      {"no answer", FakeResponse{200, {}, "", 0ms, true}, false},
  };
  for (const auto& c : cases) {
    test_support::FakeHttpsServer server;
    point_at(server);
    server.enqueue(c.answer);
    server.enqueue(c.answer);
    auto status = run_async(check_api_config_availability());
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(
        Json(*status).dump(),
        c.healthy
            ? R"({"api_available":true,"config_source":"api_server","message":"APIサーバーから設定を正常に取得しました。"})"
            : R"({"api_available":false,"config_source":"environment","message":"APIサーバーが利用できません。環境変数からの設定を使用します。"})")
        << c.name;
    auto details = run_async(get_config_details());
    ASSERT_TRUE(details);
    // config_available stays true and test_mode false whatever the health, and api_base_url echoes
    // the environment URL.
    EXPECT_EQ(Json(*details), (Json{{"api_server_healthy", c.healthy},
                                    {"config_available", true},
                                    {"config_source", c.healthy ? "api_server" : "none"},
                                    {"api_base_url", server.base_url()},
                                    {"test_mode", false}}))
        << c.name;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << c.name;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/health");
    EXPECT_EQ(requests[0].header("User-Agent"), "Veltrin-Desktop/1.0");
  }
}

// The base URL keeps its trailing slash, so the request target becomes "//health". The second
// queued answer stalls for 5 s. A manager created with a 200 ms limit gives up and reports
// unhealthy instead of waiting.
TEST_F(OAuthConfigTest, HealthUsesTheBaseUnchangedAndGivesUpAtItsLimit) {
  test_support::FakeHttpsServer server;
  point_at(server, "/");
  server.enqueue(FakeResponse::json(200, "{}"));
  server.enqueue(FakeResponse{200, {}, "{}", 5s, false});
  auto manager = OAuthConfigManager::create();
  ASSERT_TRUE(manager);
  EXPECT_TRUE(run_async(manager->check_api_health()));
  ASSERT_EQ(server.requests().size(), 1u);
  // Only the first manager has sent a request at this point, so exactly one is recorded.
  EXPECT_EQ(server.requests()[0].target, "//health");
  // A stalled answer counts as unhealthy once the request's own limit passes.
  auto impatient = OAuthConfigManager::create(ManagerOptions{200ms});
  ASSERT_TRUE(impatient);
  EXPECT_FALSE(run_async(impatient->check_api_health()));
}

}  // namespace
