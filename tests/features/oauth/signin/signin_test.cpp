#include "features/oauth/signin/signin.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "shared/dispatcher.hpp"
#include "shared/env_config.hpp"
#include "shared/secure_storage.hpp"
#include "support/app_support_test.hpp"
#include "support/async.hpp"
#include "support/command_caller.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_https_server.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
namespace oauth = veltrin_lib::features::oauth;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::http_client::HttpClient;
using veltrin_lib::shared::http_client::Request;
using veltrin_lib::shared::http_client::SharedHttpClient;
using veltrin_lib::shared::secure_storage::SecureStorage;
using namespace std::chrono_literals;
using test_support::FakeAppHandle;
using test_support::FakeHttpsServer;
using test_support::FakeResponse;
using test_support::RecordedRequest;
using test_support::run_async;

constexpr const char* kState = "STATE-b7f1e0c2d9";
constexpr const char* kVerifier = "VERIFIER-5a8e3c1f7b";
constexpr const char* kCode = "CODE-4d2b9e6a0c";
constexpr const char* kJwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.SIGNATURE-3f9a1c";
constexpr const char* kProductRefresh = "PRODUCT-REFRESH-8c2e4a";
constexpr const char* kUser =
    R"({"id":"u1","email":"hanako@example.com","name":"花子","picture":null,"verified_email":true,"locale":"ja"})";

// Whether something accepts connections on the loopback port.
bool port_open(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

// The completion task stops its server last; a closed port means it has ended.
bool wait_port_closed(std::uint16_t port) {
  for (int i = 0; i < 1000; ++i) {
    if (!port_open(port)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string query_value(std::string_view url, std::string_view key) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  for (auto param : parsed->params()) {
    if (param.key == key) return std::string(param.value);
  }
  return {};
}

std::string encoded(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

class SignIn : public test_support::AppSupportTest {
 protected:
  void SetUp() override {
    veltrin_lib::shared::env_config::testing::set({api_.base_url(), api_.base_url()});
    api_.set_handler([this](const RecordedRequest& request) { return answer(request); });
  }
  void TearDown() override {
    for (auto& browser : browsers_) browser.join();
  }

  // The fake authentication API: the start answer points the browser at its own page, which
  // knows the redirect address and the state; the code exchange answers as scripted.
  FakeResponse answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.target == "/auth/google/start") {
      if (start_failure_) return *start_failure_;
      const auto redirect = Json::parse(request.body).at("redirect_uri").get<std::string>();
      Json body = Json::object();
      if (with_auth_url_) {
        body["auth_url"] = api_.base_url() + "/authorize?redirect_uri=" + encoded(redirect) + "&state=" + kState;
      }
      if (with_state_) body["state"] = kState;
      body["code_verifier"] = kVerifier;
      return FakeResponse::json(200, body.dump());
    }
    if (request.target == "/auth/google/callback" && !exchange_answers_.empty()) {
      auto next = exchange_answers_.front();
      if (exchange_answers_.size() > 1) exchange_answers_.pop_front();
      return next;
    }
    return FakeResponse::json(404, "{}");
  }

  void exchange_answers(std::deque<FakeResponse> answers) {
    std::lock_guard lock(mutex_);
    exchange_answers_ = std::move(answers);
  }
  static FakeResponse token_answer(const std::string& access_token, bool with_user = true) {
    Json body = Json::object();
    body["access_token"] = access_token;
    body["refresh_token"] = kProductRefresh;
    body["expires_in"] = 3600;
    body["token_type"] = "Bearer";
    if (with_user) body["user"] = Json::parse(kUser);
    return FakeResponse::json(200, body.dump());
  }

  // A browser that follows the authorisation address to the redirect with the given query.
  void browser_redirects_with(std::function<std::string(const std::string& state)> query,
                              std::function<void()> before = {}) {
    app_->set_opener([this, query, before](std::string_view url) -> std::expected<void, std::string> {
      const std::string redirect = query_value(url, "redirect_uri");
      const std::string target = redirect + "?" + query(query_value(url, "state"));
      browsers_.emplace_back([this, target, before] {
        if (before) before();
        page_ = visit(target);
      });
      return {};
    });
  }
  static std::string visit(const std::string& url) {
    auto client = HttpClient::create({});
    Request request;
    request.url = url;
    auto response = run_async(client->send(request));
    return response ? response->body : "no answer: " + response.error().description;
  }

  std::expected<oauth::LoginResponse, std::string> start(oauth::SigninOptions options = {}) {
    return run_async(oauth::start_google_login_via_api(app_, http_, std::move(options)));
  }
  std::uint16_t callback_port() const {
    for (const auto& request : api_.requests()) {
      if (request.target == "/auth/google/start") {
        auto redirect = Json::parse(request.body).at("redirect_uri").get<std::string>();
        return static_cast<std::uint16_t>(std::stoi(redirect.substr(std::string("http://127.0.0.1:").size())));
      }
    }
    return 0;
  }
  std::size_t requests_to(std::string_view target) const {
    std::size_t n = 0;
    for (const auto& request : api_.requests()) n += request.target == target ? 1 : 0;
    return n;
  }
  static Json store() {
    auto map = SecureStorage::open().read_store();
    return map ? *map : Json(map.error());
  }
  static std::set<std::string> store_keys() {
    std::set<std::string> keys;
    const Json map = store();
    for (const auto& [key, value] : map.items()) keys.insert(key);
    return keys;
  }
  static void expect_no_secret(const test_support::LogCapture& log) {
    for (const char* secret : {kState, kVerifier, kCode, kJwt, kProductRefresh, "SIGNATURE-3f9a1c"}) {
      EXPECT_FALSE(log.contains(secret)) << secret;
    }
  }

  const fs::path& dir_ = scratch_.path();
  mutable FakeHttpsServer api_;
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  SharedHttpClient http_ = *SharedHttpClient::create();
  std::mutex mutex_;
  std::optional<FakeResponse> start_failure_;
  bool with_auth_url_ = true;
  bool with_state_ = true;
  std::deque<FakeResponse> exchange_answers_;
  std::vector<std::thread> browsers_;
  std::string page_;
};

const std::set<std::string> kStartKeys = {"oauth_state", "oauth_code_verifier", "oauth_redirect_uri",
                                          "oauth_server_port"};

TEST_F(SignIn, HappyPathOnLoopback) {
  test_support::LogCapture log;
  exchange_answers({token_answer(kJwt)});
  browser_redirects_with([](const std::string& state) { return std::string("code=") + kCode + "&state=" + state; });

  auto started = start();
  ASSERT_TRUE(started) << started.error();
  const std::uint16_t port = callback_port();
  const std::string redirect = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  EXPECT_EQ(Json(*started).dump(),
            Json({{"success", true},
                  {"message", "APIサーバー経由で認証URLが開かれました。ブラウザで認証を完了してください。"},
                  {"auth_url", *started->auth_url}})
                .dump());
  EXPECT_EQ(app_->opened_urls(), std::vector<std::string>{*started->auth_url});
  EXPECT_EQ(api_.requests().front().body, Json({{"redirect_uri", redirect}}).dump());

  ASSERT_TRUE(app_->wait_for_events(1));
  ASSERT_TRUE(wait_port_closed(port));
  auto events = app_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "auth-success");
  EXPECT_EQ(events[0].payload.dump(),
            R"({"user":)" + Json::parse(kUser).dump() + R"(,"message":"APIサーバー経由でログインが完了しました"})");
  for (auto& browser : browsers_) browser.join();
  browsers_.clear();
  EXPECT_NE(page_.find("認証完了"), std::string::npos);

  // The code went to the API with this sign-in's verifier and redirect address.
  const auto exchange = api_.requests().back();
  EXPECT_EQ(exchange.target, "/auth/google/callback");
  const Json sent = Json::parse(exchange.body);
  EXPECT_EQ(sent["code"], kCode);
  EXPECT_EQ(sent["state"], kState);
  EXPECT_EQ(sent["code_verifier"], kVerifier);
  EXPECT_EQ(sent["redirect_uri"], redirect);

  // Exactly the seven sign-in keys; no Google token set.
  const Json kept = store();
  EXPECT_EQ(kept.size(), 7u) << kept.dump();
  EXPECT_EQ(kept["oauth_state"], kState);
  EXPECT_EQ(kept["oauth_code_verifier"], kVerifier);
  EXPECT_EQ(kept["oauth_redirect_uri"], redirect);
  EXPECT_EQ(kept["oauth_server_port"], std::to_string(port));
  EXPECT_EQ(kept["api_jwt_token"], kJwt);
  EXPECT_EQ(kept["jwt_refresh_token"], kProductRefresh);
  EXPECT_EQ(kept["google_user_profile"], Json::parse(kUser));

  EXPECT_TRUE(log.contains("APIサーバー経由認証: トークン取得成功"));
  expect_no_secret(log);
}

// Every way the completion task can end: one event, the store, the stopped server.
TEST_F(SignIn, CompletionOutcomes) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> query;  // none: the browser never returns
    std::deque<FakeResponse> exchange;
    std::string event;
    Json payload;  // for auth-error
    std::set<std::string> extra_keys;
    std::size_t exchanges;
    bool store_breaks = false;
  };
  const auto with = [](std::string q) { return [q](const std::string& state) { return q + state; }; };
  const auto error = [](const char* title, const std::string& details) {
    return Json({{"error", title}, {"details", details}});
  };
  FakeResponse status_401;
  status_401.status = 401;
  FakeResponse status_500;
  status_500.status = 500;
  const std::string good = std::string("code=") + kCode + "&state=";
  const std::vector<Case> cases = {
      {"access_denied",
       with("error=access_denied&state="),
       {},
       "auth-error",
       error("認証エラー", "ユーザーによって認証がキャンセルされました"),
       {},
       0},
      {"no code", with("state="), {}, "auth-error", error("認証エラー", "認証コードが含まれていません"), {}, 0},
      {"no state",
       [](const std::string&) { return std::string("code=") + kCode; },
       {},
       "auth-error",
       error("認証エラー", "stateパラメータが含まれていません"),
       {},
       0},
      {"wrong state",
       [](const std::string&) { return std::string("code=") + kCode + "&state=other"; },
       {},
       "auth-error",
       error("認証エラー", "無効なstateパラメータです"),
       {},
       0},
      {"exchange 401",
       with(good),
       {status_401},
       "auth-error",
       error("トークン交換エラー", "認証に失敗しました。トークンが無効です"),
       {},
       1},
      {"exchange 500 twice",
       with(good),
       {status_500},
       "auth-error",
       error("トークン交換エラー", "サーバーエラー: 500 Internal Server Error"),
       {},
       2},
      {"not a JWT",
       with(good),
       {token_answer("abc.def")},
       "auth-error",
       error("トークン形式が無効です", "受信したトークンがJWT形式ではありません"),
       {},
       1},
      {"no user",
       with(good),
       {token_answer(kJwt, false)},
       "auth-success",
       Json({{"user", nullptr}, {"message", "APIサーバー経由でログインが完了しました"}}),
       {"api_jwt_token", "jwt_refresh_token"},
       1},
      {"no callback",
       nullptr,
       {},
       "auth-error",
       error("コールバックエラー", "コールバック待機がタイムアウトしました"),
       {},
       0},
      {"JWT cannot be stored", with(good), {token_answer(kJwt)}, "auth-error", Json(), {}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    app_ = std::make_shared<FakeAppHandle>();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::size_t exchanges_before = requests_to("/auth/google/callback");
    exchange_answers(c.exchange);
    const fs::path store_file = dir_ / "com.tarnwick.quorvel-log" / "quorvel-log-secure.json";
    if (c.query) {
      browser_redirects_with(c.query, [&c, store_file] {
        if (!c.store_breaks) return;
        fs::remove(store_file);
        fs::create_directories(store_file);
      });
    }
    oauth::SigninOptions options;
    if (!c.query) options.callback_limit = 300ms;

    auto started = start(options);
    ASSERT_TRUE(started) << started.error();
    const std::uint16_t port = callback_port();
    ASSERT_TRUE(app_->wait_for_events(1));
    ASSERT_TRUE(wait_port_closed(port));
    auto events = app_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, c.event);
    if (c.store_breaks) {
      EXPECT_EQ(events[0].payload["error"], "トークン保存エラー");
      EXPECT_TRUE(events[0].payload["details"].get<std::string>().starts_with("ストアファイルの"))
          << events[0].payload.dump();
    } else {
      Json expected = c.payload;
      EXPECT_EQ(events[0].payload, expected);
      std::set<std::string> keys = kStartKeys;
      keys.insert(c.extra_keys.begin(), c.extra_keys.end());
      EXPECT_EQ(store_keys(), keys);
    }
    EXPECT_EQ(requests_to("/auth/google/callback") - exchanges_before, c.exchanges);
    for (auto& browser : browsers_) browser.join();
    browsers_.clear();
    expect_no_secret(log);
  }
}

TEST_F(SignIn, StartWithoutAddressOrState) {
  with_auth_url_ = false;
  with_state_ = false;
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(started->auth_url);
  EXPECT_EQ(Json(*started)["auth_url"], nullptr);
  EXPECT_TRUE(app_->opened_urls().empty());
  EXPECT_EQ(store()["oauth_state"], "");

  // The sign-in still waits; a callback with any state fails validation.
  const std::uint16_t port = callback_port();
  const std::string page =
      visit("http://127.0.0.1:" + std::to_string(port) + "/callback?code=" + kCode + "&state=" + kState);
  EXPECT_NE(page.find("認証エラー"), std::string::npos);
  ASSERT_TRUE(app_->wait_for_events(1));
  ASSERT_TRUE(wait_port_closed(port));
  EXPECT_EQ(app_->events()[0].payload, Json({{"error", "認証エラー"}, {"details", "無効なstateパラメータです"}}));
}

TEST_F(SignIn, StartFailuresFreeThePort) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string text;  // a prefix
    std::set<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"plain http API",
       [] {
         veltrin_lib::shared::env_config::testing::set({"http://127.0.0.1:1", "http://127.0.0.1:1"});
       },
       "APIサーバーのURLはHTTPS必須です",
       {}},
      {"start call refused",
       [this] {
         FakeResponse refused;
         refused.status = 400;
         start_failure_ = refused;
       },
       "APIサーバー経由の認証開始に失敗しました: クライアントエラー: 400 Bad Request",
       {}},
      {"store not writable",
       [this] {
         // The store's folder is a plain file: the settings folder is fine, the token store is not.
         std::ofstream(dir_ / "com.tarnwick.quorvel-log") << "x";
       },
       "ストアファイルの",
       {}},
      {"browser cannot open", [this] { app_->fail_open_url("no default browser"); },
       "ブラウザで認証URLを開けませんでした: no default browser", kStartKeys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    app_ = std::make_shared<FakeAppHandle>();
    start_failure_.reset();
    veltrin_lib::shared::env_config::testing::set({api_.base_url(), api_.base_url()});
    c.arrange();

    const std::uint16_t port = test_support::unused_port();
    oauth::SigninOptions options;
    options.server.pick_port = [port](std::uint16_t, std::uint16_t) { return port; };
    auto started = start(options);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with(c.text)) << started.error();
    EXPECT_TRUE(wait_port_closed(port));
    EXPECT_TRUE(app_->events().empty());
    if (c.name != "store not writable") {
      EXPECT_EQ(store_keys(), c.keys);
    }
    if (c.name == "start call refused") {
      EXPECT_EQ(log.error_lines(),
                std::vector<std::string>{"APIサーバー経由の認証開始に失敗: クライアントエラー: 400 Bad Request"});
    }
    expect_no_secret(log);
  }
}

class ManualCallback : public SignIn {
 protected:
  void SetUp() override {
    SignIn::SetUp();
    const SecureStorage s = SecureStorage::open();
    ASSERT_TRUE(s.set_string("oauth_state", kState));
    ASSERT_TRUE(s.set_string("oauth_code_verifier", kVerifier));
    ASSERT_TRUE(s.set_string("oauth_redirect_uri", "http://127.0.0.1:8123/callback"));
  }
  std::expected<oauth::TokenResponse, std::string> complete(std::string state = kState) {
    return run_async(oauth::handle_google_callback_via_api(app_, http_, kCode, std::move(state)));
  }
};

TEST_F(ManualCallback, CompletesWithTheStoredVerifier) {
  test_support::LogCapture log;
  exchange_answers({token_answer(kJwt)});
  auto done = complete();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(Json(*done).dump(), Json({{"access_token", kJwt},
                                      {"refresh_token", kProductRefresh},
                                      {"expires_in", 3600},
                                      {"token_type", "Bearer"},
                                      {"scope", ""}})
                                    .dump());
  const Json sent = Json::parse(api_.requests().back().body);
  EXPECT_EQ(sent["code_verifier"], kVerifier);
  EXPECT_EQ(sent["redirect_uri"], "http://127.0.0.1:8123/callback");
  EXPECT_EQ(store()["api_jwt_token"], kJwt);
  EXPECT_EQ(store()["google_user_profile"], Json::parse(kUser));
  ASSERT_EQ(app_->events().size(), 1u);
  EXPECT_EQ(app_->events()[0].name, "auth-success");
  EXPECT_TRUE(log.contains(fmt::format("受信したトークン長: {}", std::string_view(kJwt).size())));
  EXPECT_TRUE(log.contains("トークンパート数: 3"));
  expect_no_secret(log);

  // Without a user in the answer no event is emitted.
  exchange_answers({token_answer(kJwt, false)});
  ASSERT_TRUE(complete());
  EXPECT_EQ(app_->events().size(), 1u);
}

TEST_F(ManualCallback, Refusals) {
  test_support::LogCapture log;
  FakeResponse status_401;
  status_401.status = 401;
  exchange_answers({status_401});
  EXPECT_EQ(complete().error(),
            "APIサーバー経由の認証コールバック処理に失敗しました: 認証に失敗しました。トークンが無効です");
  ASSERT_EQ(app_->events().size(), 1u);
  EXPECT_EQ(app_->events()[0].payload, Json({{"error", "APIサーバー経由の認証に失敗しました"},
                                             {"details", "認証に失敗しました。トークンが無効です"}}));

  exchange_answers({token_answer("a.b")});
  EXPECT_EQ(complete().error(), "受信したトークンがJWT形式ではありません。再ログインしてください。");
  EXPECT_TRUE(log.contains("受信したトークンがJWT形式ではありません。長さ: 3, パート数: 2"));
  ASSERT_EQ(app_->events().size(), 2u);
  EXPECT_EQ(app_->events()[1].payload,
            Json({{"error", "トークン形式が無効です"},
                  {"details", "受信したトークンがJWT形式ではありません。再ログインしてください。"}}));
  EXPECT_EQ(store_keys(), (std::set<std::string>{"oauth_state", "oauth_code_verifier", "oauth_redirect_uri"}));

  // A state other than the stored one never reaches the API.
  const std::size_t sent = api_.requests().size();
  EXPECT_EQ(complete("forged-state").error(), "無効なstateパラメータです");
  EXPECT_EQ(api_.requests().size(), sent);
  EXPECT_EQ(app_->events().size(), 2u);
  expect_no_secret(log);
}

TEST_F(SignIn, ManualCallbackBeforeAnySignIn) {
  EXPECT_EQ(run_async(oauth::handle_google_callback_via_api(app_, http_, kCode, kState)).error(),
            "code_verifierが見つかりません。先にstart_google_login_via_apiを呼び出してください。");
  ASSERT_TRUE(SecureStorage::open().set_string("oauth_code_verifier", kVerifier));
  EXPECT_EQ(run_async(oauth::handle_google_callback_via_api(app_, http_, kCode, kState)).error(),
            "redirect_uriが見つかりません。先にstart_google_login_via_apiを呼び出してください。");
  EXPECT_TRUE(api_.requests().empty());
}

TEST_F(SignIn, CommandsAnswerThroughTheDispatcher) {
  auto table = test_support::table_of(oauth::signin::register_commands);
  for (const char* name :
       {"start_google_login_via_api", "handle_google_callback_via_api", "refresh_token", "auto_refresh_token",
        "check_token_expiry", "handle_token_refresh_failure", "get_login_status_detailed"}) {
    EXPECT_NE(table->find(name), nullptr) << name;
  }
  test_support::CommandCaller caller(table, {http_, app_});
  const auto call = [&](std::string_view name, Json args) { return caller.call(name, std::move(args)); };
  EXPECT_TRUE(call("handle_token_refresh_failure", Json::object())
                  .error()
                  .starts_with("invalid args `errorMessage` for command `handle_token_refresh_failure`: "));
  EXPECT_EQ(call("handle_token_refresh_failure", Json({{"errorMessage", "ネットワーク"}}))->at("retry_after_seconds"),
            30);
  EXPECT_EQ(call("auto_refresh_token", Json::object()).value(), nullptr);
  EXPECT_EQ(call("check_token_expiry", Json::object())->at("status"), "no_token");
  EXPECT_TRUE(call("handle_google_callback_via_api", Json({{"state", "s"}}))
                  .error()
                  .starts_with("invalid args `code` for command `handle_google_callback_via_api`"));
}

}  // namespace
