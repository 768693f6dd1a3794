/*
 * Tests CallbackServer, the local HTTP listener for the OAuth redirect, through real sockets. The
 * tests check routing by path and method, query decoding, state checks against registered states,
 * single delivery of a result through a one-shot channel, port selection, and three ways of ending
 * the server. Most servers bind an OS-assigned port through any_free_port. Requests go through one
 * shared HttpClient, and coroutines are driven to completion with run_async. A ManualClock lets
 * tests age states without sleeping. OneShot, the channel underneath, is also tested directly for
 * each order of send, close and receive.
 */
#include "features/oauth/signin/server.hpp"

#include <array>
#include <atomic>
#include <future>
#include <optional>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "shared/http_client.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"
#include "support/log_capture.hpp"

namespace {

namespace asio = boost::asio;
using namespace veltrin_lib::features::oauth;
using test_support::run_async;
using veltrin_lib::shared::http_client::HttpClient;
using veltrin_lib::shared::http_client::Request;
using veltrin_lib::shared::http_client::Response;
using veltrin_lib::shared::logging::Level;
using namespace std::chrono_literals;

// A wall clock the test moves by hand.
struct ManualClock {
  // The offset sits behind a shared pointer so that copies of the clock and the lambdas given to
  // the server all see advance. It is atomic because server threads read it while the test thread
  // writes it.
  std::shared_ptr<std::atomic<std::int64_t>> offset_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  std::chrono::system_clock::time_point base =
      std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours(9) + std::chrono::milliseconds(250);
  WallClock function() const {
    // Captures the pointer and base by value, so the lambda stays valid even after this
    // ManualClock is gone.
    return [offset = offset_ms, base = base] { return base + std::chrono::milliseconds(offset->load()); };
  }
  void advance(std::chrono::milliseconds by) const { *offset_ms += by.count(); }
};

// Returning 0 for any range asks the OS for a free ephemeral port, so tests do not collide with
// each other or with busy ports. An empty WallClock is passed when a test never moves time.
CallbackServerOptions any_free_port(WallClock clock = {}) {
  CallbackServerOptions options;
  options.pick_port = [](std::uint16_t, std::uint16_t) -> std::uint16_t { return 0; };
  options.clock = std::move(clock);
  return options;
}

Response get(std::uint16_t port, std::string target, std::string method = "GET") {
  // One static client serves every call, including the 20 concurrent calls in the parallel test.
  static auto client = HttpClient::create({});
  Request request;
  request.method = std::move(method);
  request.url = "http://127.0.0.1:" + std::to_string(port) + target;
  auto response = run_async(client->send(request));
  // On transport failure it records a test failure and returns an empty Response, so the calling
  // test continues with a status that never matches.
  EXPECT_TRUE(response) << response.error().description;
  return response ? *response : Response{};
}

std::uint16_t start(CallbackServer& server) {
  auto port = run_async(server.start_callback_server());
  EXPECT_TRUE(port) << port.error();
  // Yields port 0 after recording the failure, so that later requests fail visibly instead of
  // crashing.
  return port ? *port : 0;
}

std::expected<CallbackResult, std::string> wait(CallbackServer& server, std::chrono::milliseconds limit = 2000ms) {
  return run_async(server.wait_for_result(limit));
}

// A blocking connect that succeeds only while something is listening on the port.
bool accepts_connections(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, error);
  return !error;
}

TEST(CallbackServer, RootPageIsTheFixedText) {
  CallbackServer server(any_free_port());
  auto port = start(server);
  auto response = get(port, "/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(response.body, root_page());
  EXPECT_EQ(response.body.size(), 154u);
  EXPECT_TRUE(run_async(server.stop_callback_server()));
}

// None of these requests reach the callback handler. Paths are matched exactly, so "/callback/"
// gets 404. A wrong method gets 405 even on a valid callback URL. Duplicate code or state and a
// bad percent escape get 400, the only status allowed a body.
TEST(CallbackServer, RoutesAnswerByPathAndMethod) {
  test_support::LogCapture logs;
  CallbackServer server(any_free_port());
  auto port = start(server);
  struct Case {
    std::string method, target;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"GET", "/other", 404},
      {"GET", "/callback/", 404},
      {"POST", "/callback?code=c&state=s", 405},
      {"DELETE", "/", 405},
      {"GET", "/callback?code=a&code=b&state=s", 400},
      {"GET", "/callback?state=s&state=t", 400},
      {"GET", "/callback?code=%zz", 400},
  };
  for (const auto& c : cases) {
    auto response = get(port, c.target, c.method);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    if (c.status != 400) {
      EXPECT_TRUE(response.body.empty()) << c.target;
    }
  }
  // None of them reached the handler or the channel.
  EXPECT_FALSE(logs.contains("コールバックを受信しました"));
  // Because no result was sent, a 20 ms wait ends with the timeout error instead of a result.
  EXPECT_EQ(wait(server, 20ms).error(), "コールバック待機がタイムアウトしました");
}

// The same parser bounds and routing on raw bytes, without a socket.
TEST(CallbackServer, RawRequestsAnswerAsOnAConnection) {
  // A nullopt status means the bytes were rejected without any HTTP answer: an oversized 17 KiB
  // header, a body shorter than its Content-Length, headers with no terminating blank line, or
  // non-HTTP bytes.
  test_support::LogCapture logs;
  const std::string big_header(17 * 1024, 'a');
  struct Case {
    std::string bytes;
    std::optional<unsigned> status;
  };
  const std::vector<Case> cases = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", 200},
      {"GET /callback?code=c&state=fuzz-state HTTP/1.1\r\n\r\n", 200},
      {"GET /other HTTP/1.1\r\n\r\n", 404},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", 405},
      {"GET /callback?code=%zz HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: " + big_header + "\r\n\r\n", std::nullopt},
      {"GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", std::nullopt},
      {"GET / HTTP/1.1\r\n", std::nullopt},
      {"\x01\x02", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(veltrin_lib::features::oauth::testing::answer_raw_request(c.bytes), c.status) << c.bytes.substr(0, 60);
  }
}

// Form-URL rules on keys and values; only the four known keys have their values decoded.
TEST(CallbackQueryDecoding, FormRulesOnKnownKeys) {
  using Fields = std::array<std::optional<std::string>, 4>;
  // The four slots are code, state, error and error_description, in that order.
  struct Case {
    std::string query;
    Fields fields;
  };
  const auto code = [](std::string value) { return Fields{std::move(value), {}, {}, {}}; };
  // Keys are percent-decoded before matching, so "co%64e" is code and "c+ode" becomes "c ode",
  // which matches nothing. A key without "=" gives an empty value. Only the first "=" splits, and
  // empty pairs between "&" are skipped. Bad escapes in the value of an unknown key are ignored.
  const std::vector<Case> cases = {
      {"", Fields{}},
      {"code=a+b", code("a b")},
      {"code=%41%62%4a%4A", code("AbJJ")},
      {"code=%2B%25%26%3D", code("+%&=")},
      {"code=%00", code(std::string("\0", 1))},
      {"code=%C3%A9~!*", code("é~!*")},
      {"code", code("")},
      {"code=", code("")},
      {"code=a=b", code("a=b")},
      {"&&code=1&", code("1")},
      {"co%64e=x", code("x")},
      {"c+ode=x&x=%zz&%C3%A9=1", Fields{}},
      {"code=a&state=s%20t&error=e&error_description=d+d",
       Fields{std::string("a"), std::string("s t"), std::string("e"), std::string("d d")}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_query(c.query);
    ASSERT_TRUE(decoded) << c.query << " " << decoded.error();
    const auto& want = c.fields;
    EXPECT_EQ(decoded->code, want[0]) << c.query;
    EXPECT_EQ(decoded->state, want[1]) << c.query;
    EXPECT_EQ(decoded->error, want[2]) << c.query;
    EXPECT_EQ(decoded->error_description, want[3]) << c.query;
  }
  // Keys are always decoded, so "%zz=1" and "%FF=1" fail even though they name no known field. In
  // the last case the duplicate is reported before the second value's bad escape, so duplicates
  // are detected on the decoded key before the value is decoded.
  const std::vector<std::pair<std::string, std::vector<std::string>>> failures = {
      {"invalid percent-encoding", {"code=%", "code=%4", "code=a%", "code=%zz", "code=%4g", "code=%%41", "%zz=1"}},
      {"invalid UTF-8", {"code=%C3", "code=%FF", "%FF=1"}},
      {"duplicate field `code`", {"code=a&code=b"}},
      {"duplicate field `state`", {"state=&st%61te=%zz"}},
  };
  for (const auto& [failure, queries] : failures) {
    for (const auto& query : queries) {
      auto decoded = decode_query(query);
      ASSERT_FALSE(decoded) << query;
      EXPECT_EQ(decoded.error(), failure) << query;
    }
  }
}

// %2B decodes to "+" and "+" to a space, which turns the sent value into the registered "st+ate
// x". The repeated scope key is ignored. The second request reuses the consumed state: it gets the
// error page, and its InvalidState result is only logged, because the channel already holds the
// first result.
TEST(CallbackServer, OneValidCallbackDeliversTheResultAndIsSingleUse) {
  test_support::LogCapture logs;
  ManualClock clock;
  CallbackServer server(any_free_port(clock.function()));
  auto port = start(server);
  server.register_state("st+ate x");
  clock.advance(30s);

  // "+" and percent escapes decode; an unknown key is ignored, even twice.
  auto first = get(port, "/callback?code=c%2F1&state=st%2Bate+x&scope=a&scope=b");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, success_page());
  auto second = get(port, "/callback?code=c%2F1&state=st%2Bate+x");
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, error_page());

  auto result = wait(server);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->code, "c/1");
  EXPECT_EQ(result->state, "st+ate x");
  EXPECT_FALSE(result->error_kind);
  // The receiver was taken by the first wait, so a second wait fails at once instead of waiting.
  EXPECT_EQ(wait(server).error(), "結果受信チャンネルが既に使用されています");

  auto warns = logs.messages(Level::Warn);
  EXPECT_NE(
      std::find(warns.begin(), warns.end(), "コールバック検証エラー: Some(InvalidState) - 無効なstateパラメータです"),
      warns.end());
  auto infos = logs.messages(Level::Info);
  // Only lengths are logged: 3 for "c/1" and 8 for "st+ate x", so neither secret appears in any
  // line.
  EXPECT_NE(std::find(infos.begin(), infos.end(), "コールバックを受信しました: code=3, state=8, error=なし"),
            infos.end());
  EXPECT_FALSE(logs.contains("c/1"));
  EXPECT_FALSE(logs.contains("st+ate x"));
}

TEST(CallbackServer, StateExpiresAt660Seconds) {
  struct Case {
    std::chrono::seconds age;
    bool valid;
  };
  // 659 s passes and 660 s is rejected. The rejected age is logged as 11 minutes (660 / 60).
  for (const auto& c : {Case{659s, true}, Case{660s, false}}) {
    test_support::LogCapture logs;
    ManualClock clock;
    CallbackServer server(any_free_port(clock.function()));
    auto port = start(server);
    server.register_state("s");
    clock.advance(c.age);
    auto page = get(port, "/callback?code=c&state=s");
    auto result = wait(server);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->success, c.valid) << c.age.count();
    EXPECT_EQ(page.body, c.valid ? success_page() : error_page());
    if (!c.valid) {
      EXPECT_EQ(result->error_kind, CallbackError::ExpiredState);
      EXPECT_EQ(result->error_message, "stateパラメータが期限切れです");
      EXPECT_EQ(result->code, "c");
      EXPECT_EQ(result->state, "s");
      EXPECT_TRUE(logs.contains("stateパラメータが期限切れです: 1 (11分経過)"));
    }
  }
}

// The delivered error message keeps the raw newline and ESC from the query, while every log line
// shows them escaped. The test checks each line for raw control bytes.
TEST(CallbackServer, FailedCallbackIsDeliveredWithTheErrorPageAndEscapedLog) {
  test_support::LogCapture logs;
  CallbackServer server(any_free_port());
  auto port = start(server);
  server.register_state("s");
  auto page = get(port, "/callback?error=bad%0Aline%1B&error_description=x%22y");
  EXPECT_EQ(page.body, error_page());
  auto result = wait(server);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->error_kind, CallbackError::Unknown);
  EXPECT_EQ(result->error_message, "OAuth認証エラー: bad\nline\x1b - x\"y");
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
  EXPECT_TRUE(logs.contains("error=bad\\nline\\u{1b}"));
  EXPECT_TRUE(logs.contains("OAuth認証エラー: bad\\nline\\u{1b} - Some(\"x\\\"y\")"));
}

// Twenty requests, each with its own registered state, race to the handler. Each state is valid,
// so every request passes validation, but the one-shot channel accepts only the first send.
TEST(CallbackServer, ParallelCallbacksGiveExactlyOneResult) {
  CallbackServer server(any_free_port());
  auto port = start(server);
  constexpr int kCallers = 20;
  for (int i = 0; i < kCallers; ++i) server.register_state("state" + std::to_string(i));

  std::vector<std::future<Response>> answers;
  for (int i = 0; i < kCallers; ++i) {
    answers.push_back(std::async(std::launch::async, [port, i] {
      return get(port, "/callback?code=c" + std::to_string(i) + "&state=state" + std::to_string(i));
    }));
  }
  int success_pages = 0;
  for (auto& answer : answers) {
    auto response = answer.get();
    EXPECT_EQ(response.status, 200);
    success_pages += response.body == success_page() ? 1 : 0;
  }
  auto result = wait(server);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->success);
  // Only the caller whose result was delivered was told the sign-in went through.
  EXPECT_EQ(success_pages, 1);
  // Stripping "c" and "state" shows that the delivered code and state came from the same request.
  EXPECT_EQ(result->code->substr(1), result->state->substr(5));
}

// The held acceptor keeps the port busy, and pick_port always returns it. Every one of the 10
// binds therefore fails, each attempt asks again for the 8000 to 9000 range, and each failure
// leaves one warning that starts with the port number.
TEST(CallbackServer, AllPortsBusyFailsAfterTenAttempts) {
  asio::io_context io;
  asio::ip::tcp::acceptor busy(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto taken = busy.local_endpoint().port();

  test_support::LogCapture logs;
  CallbackServerOptions options;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
  options.pick_port = [&](std::uint16_t first, std::uint16_t last) {
    ranges.emplace_back(first, last);
    return taken;
  };
  CallbackServer server(options);
  auto started = run_async(server.start_callback_server());
  EXPECT_EQ(started.error(), "10回の試行後もサーバーの起動に失敗しました");
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected(10, {8000, 9000});
  EXPECT_EQ(ranges, expected);
  auto warns = logs.messages(Level::Warn);
  ASSERT_EQ(warns.size(), 10u);
  for (const auto& w : warns) {
    EXPECT_EQ(w.rfind(fmt::format("ポート{}での起動に失敗: ポート{}へのバインドに失敗しました: ", taken, taken), 0), 0u)
        << w;
  }
}

// With default options the port comes from the inclusive range 8000 to 9000, and port() reports
// the bound value.
TEST(CallbackServer, DefaultPortsAreDrawnFrom8000To9000) {
  CallbackServer server;
  auto port = start(server);
  EXPECT_GE(port, 8000);
  EXPECT_LE(port, 9000);
  EXPECT_EQ(server.port(), port);
  EXPECT_TRUE(run_async(server.stop_callback_server()));
}

// Each search starts from the previous match, so the three lines must appear in this order even
// among lines logged by other servers.
TEST(CallbackServer, StopEndsServingAndFreesThePort) {
  test_support::LogCapture logs;
  CallbackServer server(any_free_port());
  auto port = start(server);
  ASSERT_TRUE(accepts_connections(port));
  EXPECT_TRUE(run_async(server.stop_callback_server()));
  EXPECT_FALSE(accepts_connections(port));
  // Servers that earlier tests discarded may still log their own shutdown line; look for the
  // three lines of this stop in order.
  auto infos = logs.messages(Level::Info);
  auto stopping = std::find(infos.begin(), infos.end(), "コールバックサーバーを停止しています...");
  auto signalled = std::find(stopping, infos.end(), "シャットダウンシグナルを受信しました");
  auto stopped = std::find(signalled, infos.end(), "サーバーが正常に停止しました");
  EXPECT_NE(stopped, infos.end()) << logs.all();
}

// Both coroutines run on one strand and the wait is spawned first, so it takes the receiver and
// suspends before the stop closes the sender. The wait then ends with the closed-channel error,
// not a timeout.
TEST(CallbackServer, StopWhileWaitingClosesTheChannel) {
  CallbackServer server(any_free_port());
  start(server);
  // On one strand the wait takes the receiver and suspends before the stop runs.
  auto strand = asio::make_strand(test_support::test_pool());
  auto waiting = asio::co_spawn(strand, server.wait_for_result(10s), asio::use_future);
  auto stopping = asio::co_spawn(strand, server.stop_callback_server(), asio::use_future);
  EXPECT_TRUE(stopping.get());
  auto result = waiting.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "コールバック結果チャンネルが閉じられました");
}

// Destroying a running server, without calling stop_callback_server, still shuts the listener down
// and logs the shutdown signal, but not the stop line. Each poll loop waits up to 500 × 10 ms = 5
// s.
TEST(CallbackServer, DiscardingFiresTheShutdownWithoutStopLines) {
  test_support::LogCapture logs;
  std::uint16_t port = 0;
  {
    CallbackServer server(any_free_port());
    port = start(server);
  }
  // The task ends on its own; give it a moment by polling the port, not a fixed sleep.
  for (int i = 0; i < 500 && accepts_connections(port); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(accepts_connections(port));
  EXPECT_FALSE(logs.contains("コールバックサーバーを停止しています..."));
  for (int i = 0; i < 500 && !logs.contains("シャットダウンシグナルを受信しました"); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(logs.contains("シャットダウンシグナルを受信しました"));
}

// The move carries the registered state and the channel, so the listener started by first delivers
// into moved.
TEST(CallbackServer, MovedServerKeepsServing) {
  CallbackServer first(any_free_port());
  auto port = start(first);
  first.register_state("s");
  CallbackServer moved(std::move(first));
  EXPECT_EQ(get(port, "/callback?code=c&state=s").body, success_page());
  auto result = wait(moved);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->success);
  EXPECT_TRUE(run_async(moved.stop_callback_server()));
}

// The hand-over itself, in each order of events.
TEST(OneShot, EveryOrderOfEvents) {
  using Shot = OneShot<int>;
  // Each block uses a fresh channel. The cases show that a sent value survives close_sender, that
  // send fails with "channel full" once a value has been sent, even after it was received, and
  // that send fails with "channel closed" after close_receiver.
  auto executor = test_support::test_pool().get_executor();
  {
    Shot shot(executor);  // sent, then the sender closes: the value survives the close
    ASSERT_TRUE(shot.send(1));
    shot.close_sender();
    EXPECT_EQ(run_async(shot.receive(1s)), 1);
  }
  {
    Shot shot(executor);  // closed without a value
    shot.close_sender();
    EXPECT_EQ(run_async(shot.receive(1s)).error(), Shot::Failure::Closed);
  }
  {
    Shot shot(executor);  // nothing comes
    EXPECT_EQ(run_async(shot.receive(10ms)).error(), Shot::Failure::TimedOut);
  }
  {
    Shot shot(executor);  // one value only; after the receiver is gone every send fails
    ASSERT_TRUE(shot.send(1));
    EXPECT_EQ(shot.send(2).error(), "channel full");
    EXPECT_EQ(run_async(shot.receive(1s)), 1);
    EXPECT_EQ(shot.send(3).error(), "channel full");
    shot.close_receiver();
    EXPECT_EQ(shot.send(4).error(), "channel closed");
  }
  {
    Shot shot(executor);  // the receiver waits first, then the value comes from another thread
    auto strand = asio::make_strand(executor);
    // receive is spawned first on the strand and suspends, so the posted send runs after it and
    // must wake the waiting receiver.
    auto received = asio::co_spawn(strand, shot.receive(10s), asio::use_future);
    std::promise<void> sent;
    asio::post(strand, [&] {
      EXPECT_TRUE(shot.send(7));
      sent.set_value();
    });
    // Waiting here keeps shot alive until the posted send has finished using it.
    sent.get_future().get();
    EXPECT_EQ(received.get(), 7);
  }
  {
    Shot shot(executor);  // the receiver waits, then the sender closes
    auto strand = asio::make_strand(executor);
    auto received = asio::co_spawn(strand, shot.receive(10s), asio::use_future);
    asio::post(strand, [&] { shot.close_sender(); });
    EXPECT_EQ(received.get().error(), Shot::Failure::Closed);
  }
}

}  // namespace
