/*
 * Exercises ApiClient against a local fake HTTPS server. It checks the URLs the client builds, its
 * one-retry policy, how each failure maps to an error kind, status and message, the headers and
 * bodies it sends, what its log masks, and how auth answers are read. Most tests queue canned
 * responses on a FakeHttpsServer and drive an async call to completion with run_async. They then
 * compare the requests the server recorded and the messages LogCapture collected per level. Error
 * and log texts are matched exactly, so any change to their wording in the client shows up here.
 */
#include "shared/api_client.hpp"

#include <gtest/gtest.h>

#include "support/async.hpp"
#include "support/fake_https_server.hpp"
#include "support/log_capture.hpp"

namespace {
namespace api = veltrin_lib::shared::api_client;
namespace http = veltrin_lib::shared::http_client;
using test_support::FakeResponse;
using test_support::run_async;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::logging::Level;

// A single SharedHttpClient is built on first use and kept for the whole test binary, so tests
// that need no special settings share one underlying client.
const http::SharedHttpClient& shared_client() {
  static auto client = http::SharedHttpClient::create();
  return *client;
}

api::ApiClient client_for(const std::string& base) {
  auto client = api::ApiClient::create(base, shared_client());
  EXPECT_TRUE(client);
  return *client;
}

// Counts lines that match exactly, for messages that retries repeat.
std::size_t count(const std::vector<std::string>& lines, std::string_view line) {
  return static_cast<std::size_t>(std::ranges::count(lines, line));
}

// Unlike FakeResponse::json, sets a raw body; the default empty body is what makes a 2xx
// undecodable in the tests below.
FakeResponse plain(unsigned status, std::string body = "") {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TEST(ApiClient, RequiresHttpsExactly) {
  for (const char* bad : {"http://h", "HTTPS://h", "", " https://h", "https:/h"}) {
    auto client = api::ApiClient::create(bad, shared_client());
    ASSERT_FALSE(client) << bad;
    EXPECT_EQ(client.error(), "APIサーバーのURLはHTTPS必須です");
  }
  EXPECT_TRUE(api::ApiClient::create("https://h", shared_client()));
}

TEST(ApiClient, JoinsBaseAndPathWithOneSlash) {
  struct Case {
    const char* base;
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"https://h/prod//", "//x", "https://h/prod/x"},
      {"https://h/prod/", "/desktop/categories", "https://h/prod/desktop/categories"},
      {"https://h/prod", "", "https://h/prod/"},
      {"https://h/prod", "desktop/record/history?year=2025&month=4",
       "https://h/prod/desktop/record/history?year=2025&month=4"},
  };
  for (const auto& c : cases) EXPECT_EQ(client_for(c.base).url_for(c.path), c.url);
  // base_url keeps the text exactly as given; only url_for normalises slashes.
  EXPECT_EQ(client_for("https://h/prod//").base_url(), "https://h/prod//");
}

// The 503 is retried after a pause, so the call takes at least 1000 ms and the server sees two
// requests; the 200 from the second attempt becomes the result.
TEST(ApiClient, RetriesOnceAfterAServerError) {
  test_support::FakeHttpsServer server;
  server.enqueue(FakeResponse::json(503, R"({"error":"busy"})"));
  server.enqueue(FakeResponse::json(200, R"({"ok":true})"));
  test_support::LogCapture log;
  auto client = client_for(server.base_url() + "/prod/");
  auto started = std::chrono::steady_clock::now();
  auto result = run_async(client.get_with_auth("/x", "tok"));
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->data, Json::parse(R"({"ok":true})"));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));

  auto url = server.base_url() + "/prod/x";
  // The Info lines put the start and received messages around the retry notice, and the method
  // appears in the capitalised form that method_name returns.
  EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string>{
                                           "APIリクエスト開始: Get " + url,
                                           "1000ms後にリトライします",
                                           "APIレスポンス受信: status=200",
                                       }));
  EXPECT_EQ(log.messages(Level::Warn),
            std::vector<std::string>{"サーバーエラー: 503 Service Unavailable - リトライします"});
  // The token tok is masked down to its length of 3 in the header dump, and each attempt is
  // numbered out of 2.
  EXPECT_EQ(
      log.messages(Level::Debug),
      (std::vector<std::string>{
          R"x(リクエストヘッダー: [("Authorization", "Bearer ***(3文字)"), ("Content-Type", "application/json")])x",
          "HTTPリクエスト試行 1/2",
          "HTTPレスポンス受信: status=503 Service Unavailable",
          "HTTPリクエスト試行 2/2",
          "HTTPレスポンス受信: status=200 OK",
          R"(レスポンスボディ: {"ok":true})",
      }));
  // A retry that ends in success logs no error.
  EXPECT_TRUE(log.messages(Level::Error).empty());
}

// Two 5xx answers use up both attempts. The error comes from the last answer, the retry notice
// appears once, and each failed attempt logs a warning.
TEST(ApiClient, TwoServerErrorsFail) {
  test_support::FakeHttpsServer server;
  server.enqueue(plain(500));
  server.enqueue(plain(500));
  test_support::LogCapture log;
  auto result = run_async(client_for(server.base_url()).post_with_auth("x", "tok", Json::object()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "サーバーエラー: 500 Internal Server Error");
  EXPECT_EQ(server.requests().size(), 2u);
  // The notice comes only before the second attempt, never after the last one.
  EXPECT_EQ(count(log.messages(Level::Info), "1000ms後にリトライします"), 1u);
  EXPECT_EQ(log.messages(Level::Warn).size(), 2u);
  EXPECT_EQ(log.messages(Level::Error),
            std::vector<std::string>{"全てのリトライが失敗しました: サーバーエラー: 500 Internal Server Error"});
}

// Statuses from 400 to 499 are not retried, so the queued 200 is never requested. 401 and 403 get
// their own messages; other statuses get the generic text with the reason phrase, or <unknown
// status code> for a status such as 499 that has none.
TEST(ApiClient, ClientErrorsAreFinal) {
  struct Case {
    unsigned status;
    const char* error;
    const char* logged;
  };
  const Case cases[] = {
      {401, "認証に失敗しました。トークンが無効です", "認証エラー: 401 Unauthorized"},
      {403, "アクセスが拒否されました", "認可エラー: 403 Forbidden"},
      {404, "クライアントエラー: 404 Not Found", "クライアントエラー: 404 Not Found"},
      {499, "クライアントエラー: 499 <unknown status code>", "クライアントエラー: 499 <unknown status code>"},
  };
  for (const auto& c : cases) {
    test_support::FakeHttpsServer server;
    server.enqueue(FakeResponse::json(c.status, R"({"error":"no"})"));
    server.enqueue(FakeResponse::json(200, "{}"));
    test_support::LogCapture log;
    auto result = run_async(client_for(server.base_url()).delete_with_auth("x/1", "tok"));
    ASSERT_FALSE(result) << c.status;
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(log.messages(Level::Error), std::vector<std::string>{c.logged});
  }
}

// A 2xx with an empty body, a non-JSON body, or JSON followed by extra text fails to decode and is
// not retried. The error text is also the only Error log line.
TEST(ApiClient, UndecodableSuccessIsFinal) {
  for (auto answer : {plain(204), plain(200), plain(200, "not json"), plain(201, "{\"a\":1} trailing")}) {
    test_support::FakeHttpsServer server;
    server.enqueue(answer);
    server.enqueue(FakeResponse::json(200, "{}"));
    test_support::LogCapture log;
    auto result = run_async(client_for(server.base_url()).get_with_auth("x", "tok"));
    ASSERT_FALSE(result) << answer.status;
    EXPECT_EQ(result.error().message, "レスポンスの解析に失敗しました: error decoding response body");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(log.messages(Level::Error), std::vector<std::string>{result.error().message});
  }
}

// Every way a call can fail, with the kind and status it carries next to its text.
TEST(ApiClient, FailuresCarryTheirKindAndStatus) {
  using Kind = api::ApiErrorKind;
  // The server closes without answering, which yields NoAnswer.
  FakeResponse dropped;
  dropped.drop_connection = true;
  FakeResponse slow = FakeResponse::json(200, "{}");
  // A 1500 ms delay against the 300 ms client timeout turns this answer into a Timeout.
  slow.delay = std::chrono::milliseconds(1500);
  struct Case {
    const char* name;
    std::optional<FakeResponse> answer;  // both attempts; none: nothing listens
    bool short_timeout;
    Kind kind;
    std::uint16_t status;
    std::string message;  // "" for a transport failure, whose text names the URL
    bool refusal;
  };
  const Case cases[] = {
      {"no answer", dropped, false, Kind::NoAnswer, 0, "", false},
      {"time-out", slow, true, Kind::Timeout, 0, "", false},
      {"connection", std::nullopt, false, Kind::Connection, 0, "", false},
      {"401", FakeResponse::json(401, "{}"), false, Kind::Unauthorized, 401, "認証に失敗しました。トークンが無効です",
       true},
      {"403", FakeResponse::json(403, "{}"), false, Kind::Forbidden, 403, "アクセスが拒否されました", true},
      {"404", FakeResponse::json(404, "{}"), false, Kind::ClientError, 404, "クライアントエラー: 404 Not Found", true},
      {"429", FakeResponse::json(429, "{}"), false, Kind::ClientError, 429, "クライアントエラー: 429 Too Many Requests",
       true},
      {"503", FakeResponse::json(503, "{}"), false, Kind::ServerError, 503, "サーバーエラー: 503 Service Unavailable",
       false},
      {"not json", plain(200, "not json"), false, Kind::Undecodable, 200,
       "レスポンスの解析に失敗しました: error decoding response body", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakeHttpsServer server;
    // Defaults to an unused port with nothing listening; only cases that have an answer switch to
    // the server's base.
    std::string base = "https://127.0.0.1:" + std::to_string(test_support::unused_port());
    if (c.answer) {
      server.enqueue(*c.answer);
      // The answer is queued twice because retryable failures use both attempts.
      server.enqueue(*c.answer);
      base = server.base_url();
    }
    http::ClientSettings settings;
    // Each case gets its own HttpClient so the timeout can differ; 30 s leaves every other case
    // unaffected by it.
    settings.timeout = std::chrono::milliseconds(c.short_timeout ? 300 : 30000);
    auto own = http::HttpClient::create(settings);
    ASSERT_TRUE(own);
    auto client = api::ApiClient::create(base, http::SharedHttpClient::wrapping(*own));
    ASSERT_TRUE(client);
    auto result = run_async(client->get_with_auth("x", "tok"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().status, c.status);
    // Transport failures all share one text, built from the full request URL, which is base plus
    // /x.
    if (c.message.empty()) {
      EXPECT_EQ(result.error().message, "リクエストエラー: error sending request for url (" + base + "/x)");
    } else {
      EXPECT_EQ(result.error().message, c.message);
    }
    // In this table, is_refusal holds only for the 4xx kinds (401, 403, 404, 429), never for
    // transport, 5xx or decode failures.
    EXPECT_EQ(api::is_refusal(result.error().kind), c.refusal);
  }
}

// A refused connection is retried once. Each attempt logs the connection notice and the error
// text, and a final Error line says that all retries failed.
TEST(ApiClient, RefusedConnectionIsRetriedOnce) {
  test_support::LogCapture log;
  auto base = "https://127.0.0.1:" + std::to_string(test_support::unused_port());
  auto result = run_async(client_for(base).get_with_auth("x", "tok"));
  ASSERT_FALSE(result);
  auto expected = "リクエストエラー: error sending request for url (" + base + "/x)";
  EXPECT_EQ(result.error().message, expected);
  auto errors = log.messages(Level::Error);
  EXPECT_EQ(count(errors, "接続エラー - サーバーに接続できません"), 2u);
  EXPECT_EQ(count(errors, expected), 2u);
  EXPECT_EQ(errors.back(), "全てのリトライが失敗しました: " + expected);
  EXPECT_EQ(count(log.messages(Level::Info), "1000ms後にリトライします"), 1u);
}

// A token containing CR LF makes the request fail before anything reaches the server, and the
// injected header name never appears in the log.
TEST(ApiClient, HeaderThatWouldSplitIsNeverSent) {
  test_support::FakeHttpsServer server;
  test_support::LogCapture log;
  auto result = run_async(client_for(server.base_url()).get_with_auth("x", "tok\r\nX-Injected: 1"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("リクエストエラー: ")) << result.error().message;
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(log.contains("X-Injected"));
}

// Whatever the method, each request carries exactly one Content-Type and the fixed User-Agent.
// request_with_auth goes out as PUT. The lowercase content-type given for the last request
// replaces the default rather than being added beside it.
TEST(ApiClient, HeadersMethodsAndOneContentType) {
  test_support::FakeHttpsServer server;
  server.set_handler([](const auto&) { return FakeResponse::json(200, "{}"); });
  auto client = client_for(server.base_url());
  ASSERT_TRUE(run_async(client.post_with_auth("p", "tok", Json::parse(R"({"b":1,"a":2})"))));
  ASSERT_TRUE(run_async(client.get_with_auth("g", "tok")));
  ASSERT_TRUE(run_async(client.request_with_auth("u", "tok", Json::array())));
  ASSERT_TRUE(run_async(client.delete_with_auth("d", "tok")));
  ASSERT_TRUE(run_async(client.send_request(api::HttpMethod::Post, "plain", Json::object(), {})));
  ASSERT_TRUE(run_async(client.send_request(api::HttpMethod::Put, "own", Json::object(),
                                            {{"content-type", "application/merge-patch+json"}})));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  const char* methods[] = {"POST", "GET", "PUT", "DELETE", "POST", "PUT"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, methods[i]);
    EXPECT_EQ(requests[i].header_count("Content-Type"), 1u) << i;
    EXPECT_EQ(requests[i].header("User-Agent"), "quorvel-log-desktop/1.0");
  }
  // The body keeps the key order it was built with, b before a.
  EXPECT_EQ(requests[0].body, R"({"b":1,"a":2})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  // A GET carries no body but still has the JSON content type.
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[2].body, "[]");
  EXPECT_EQ(requests[4].header("Content-Type"), "application/json");
  // send_request with no extra headers sends no Authorization.
  EXPECT_FALSE(requests[4].header("Authorization"));
  EXPECT_EQ(requests[5].header("Content-Type"), "application/merge-patch+json");
}

// Values under secret keys are logged only as a mask that gives their length, e.g. SECRET-C is 8
// characters. This happens at any nesting depth and in both request and response bodies. A
// non-string value such as refresh_token 5 is logged unchanged, and the sent body itself is not
// masked.
TEST(ApiClient, SecretsAppearOnlyAsLengths) {
  test_support::FakeHttpsServer server;
  server.enqueue(FakeResponse::json(
      200,
      R"({"auth_url":"https://accounts/o?state=SECRET-S2&x=1","session":{"tokens":[{"refresh_token":"SECRET-R"}]},"note":"shown"})"));
  test_support::LogCapture log;
  auto body = Json::parse(
      R"({"code":"SECRET-C","nested":[{"access_token":"SECRET-A","state":"SECRET-S","code_verifier":"SECRET-V"}],"refresh_token":5,"name":"visible"})");
  auto result = run_async(client_for(server.base_url()).post_with_auth("x", "SECRET-T", body));
  ASSERT_TRUE(result);
  EXPECT_EQ(server.requests().at(0).body, veltrin_lib::shared::dump_compact(body));
  EXPECT_FALSE(log.contains("SECRET")) << log.all();
  EXPECT_TRUE(log.contains(
      R"x(リクエストボディ: {"code":"***(8文字)","nested":[{"access_token":"***(8文字)","state":"***(8文字)","code_verifier":"***(8文字)"}],"refresh_token":5,"name":"visible"})x"));
  EXPECT_TRUE(log.contains(R"x("auth_url":"***(38文字)")x"));
  EXPECT_TRUE(log.contains("shown"));
}

// Neither auth call sends Authorization. Fields missing from the answer take defaults: no refresh
// token and no user, token type Bearer, and expires_in of 86400 after a refresh but 3600 after a
// code exchange.
TEST(ApiClient, AuthCallsAndTheirDefaults) {
  test_support::FakeHttpsServer server;
  server.enqueue(FakeResponse::json(200, R"({"access_token":"jwt"})"));
  server.enqueue(FakeResponse::json(200, R"({"access_token":"jwt"})"));
  auto client = client_for(server.base_url() + "/prod");
  auto refreshed = run_async(client.refresh_jwt("rt"));
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->access_token, "jwt");
  EXPECT_FALSE(refreshed->refresh_token);
  EXPECT_EQ(refreshed->expires_in, 86400u);
  EXPECT_EQ(refreshed->token_type, "Bearer");
  EXPECT_FALSE(refreshed->user);
  auto exchanged = run_async(client.exchange_google_code("c", "s", "v", "http://127.0.0.1:8123/callback"));
  ASSERT_TRUE(exchanged);
  EXPECT_EQ(exchanged->expires_in, 3600u);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/prod/auth/jwt/refresh");
  EXPECT_EQ(requests[0].body, R"({"refresh_token":"rt"})");
  EXPECT_EQ(requests[1].target, "/prod/auth/google/callback");
  EXPECT_EQ(requests[1].body,
            R"({"code":"c","code_verifier":"v","redirect_uri":"http://127.0.0.1:8123/callback","state":"s"})");
  for (const auto& r : requests) {
    EXPECT_FALSE(r.header("Authorization"));
    EXPECT_EQ(r.header_count("Content-Type"), 1u);
  }

  // The 500 is retried and the 401 from the second attempt decides the error, so a retried call
  // can end as Unauthorized.
  server.enqueue(FakeResponse::json(500, "{}"));
  server.enqueue(FakeResponse::json(401, "{}"));
  auto failed = run_async(client.refresh_jwt("rt"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "認証に失敗しました。トークンが無効です");
  EXPECT_EQ(failed.error().kind, api::ApiErrorKind::Unauthorized);
}

// read_auth_response takes a field only when its JSON type fits. A negative, fractional or string
// expires_in falls back to the given 7, while 0 and the largest uint64 are kept. A null or
// non-object user becomes a blank profile with verified_email true, and an absent user gives none.
// Inside a profile, mistyped fields keep their defaults, and a top-level array reads as all
// defaults.
TEST(ApiClient, ReadsAuthAnswersFieldByField) {
  using veltrin_lib::shared::UserProfile;
  struct Case {
    const char* answer;
    std::uint64_t expires_in;
    std::optional<UserProfile> user;
  };
  const UserProfile blank{"", "", "", std::nullopt, true, std::nullopt};
  const Case cases[] = {
      {R"({"expires_in":-5,"user":null})", 7, blank},
      {R"({"expires_in":3.5,"user":"x"})", 7, blank},
      {R"({"expires_in":"60"})", 7, std::nullopt},
      {R"({"expires_in":0})", 0, std::nullopt},
      {R"({"expires_in":18446744073709551615})", 18446744073709551615u, std::nullopt},
      {R"({"user":{"id":"u","email":5,"name":"n","picture":"p","verified_email":false,"locale":null}})", 7,
       UserProfile{"u", "", "n", "p", false, std::nullopt}},
      {R"({"user":{"verified_email":"yes","locale":"ja"}})", 7, UserProfile{"", "", "", std::nullopt, true, "ja"}},
      {R"([1,2])", 7, std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = api::read_auth_response(Json::parse(c.answer), 7);
    EXPECT_EQ(read.expires_in, c.expires_in) << c.answer;
    EXPECT_EQ(read.user, c.user) << c.answer;
    EXPECT_EQ(read.access_token, "");
    EXPECT_EQ(read.token_type, "Bearer");
  }
  auto full = api::read_auth_response(
      Json::parse(R"({"access_token":"a","refresh_token":"r","token_type":"JWT","expires_in":10})"), 7);
  EXPECT_EQ(full.access_token, "a");
  EXPECT_EQ(full.refresh_token, "r");
  EXPECT_EQ(full.token_type, "JWT");
  EXPECT_EQ(full.expires_in, 10u);
}

// verify_token returns a plain truth value: true for a 200 with valid true, and false for a 401 or
// an unreachable server. It sends an empty JSON object to /api/v1/auth/verify.
TEST(ApiClient, VerifyTokenNeverFails) {
  test_support::FakeHttpsServer server;
  server.enqueue(FakeResponse::json(200, R"({"valid":true})"));
  server.enqueue(FakeResponse::json(401, "{}"));
  auto client = client_for(server.base_url());
  EXPECT_TRUE(run_async(client.verify_token("tok")));
  EXPECT_FALSE(run_async(client.verify_token("tok")));
  EXPECT_EQ(server.requests().at(0).target, "/api/v1/auth/verify");
  EXPECT_EQ(server.requests().at(0).body, "{}");
  auto unreachable = client_for("https://127.0.0.1:" + std::to_string(test_support::unused_port()));
  EXPECT_FALSE(run_async(unreachable.verify_token("tok")));
}

// The names are capitalised words, the same form the request-start log line shows.
TEST(ApiClient, MethodNames) {
  EXPECT_EQ(api::method_name(api::HttpMethod::Get), "Get");
  EXPECT_EQ(api::method_name(api::HttpMethod::Post), "Post");
  EXPECT_EQ(api::method_name(api::HttpMethod::Put), "Put");
  EXPECT_EQ(api::method_name(api::HttpMethod::Delete), "Delete");
}

}  // namespace
