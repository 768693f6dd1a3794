/*
 * Exercises the HTTP client against a local fake HTTPS server that records each request and counts
 * accepted connections, TLS handshakes and resumed handshakes. Single calls go through run_async,
 * and bursts are spawned together on the test pool by send_at_once, which hands results back in
 * request order. The tests then check the results against the server's counters and recorded
 * requests: connection reuse over HTTP/1.1 and HTTP/2, headers and bodies passed as given, how
 * failures are classified, concurrency, session resumption and the trust store. Status texts and
 * form encoding are checked as plain functions.
 */
#include "shared/http_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shared/trust_anchors.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"

namespace http = veltrin_lib::shared::http_client;
namespace asio = boost::asio;
using test_support::FakeHttpsServer;
using test_support::FakeResponse;
using test_support::run_async;

namespace {
// Each call goes through SharedHttpClient::create() and returns that instance's client.
http::HttpClient shared_client() { return http::SharedHttpClient::create()->client(); }

// Sets only the URL. BurstToAnHttp2ServerSharesOneConnection expects the server to see "GET" for
// such a request, so Request's default method is GET.
http::Request get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  return r;
}

using Result = std::expected<http::Response, http::HttpError>;

// Sends every request at once; the answers in the requests' order. The futures are waited for
// off the pool so that no runtime thread blocks.
std::vector<Result> send_at_once(const http::HttpClient& client, std::vector<http::Request> requests) {
  // Every future is started before any is waited on, so all requests are in flight together rather
  // than one after another.
  std::vector<std::future<Result>> futures;
  for (auto& r : requests) {
    futures.push_back(asio::co_spawn(test_support::test_pool(), client.send(std::move(r)), asio::use_future));
  }
  std::vector<Result> results;
  // Futures are read in the order they were pushed, so results[i] belongs to requests[i] whatever
  // order the answers arrive in.
  for (auto& f : futures) results.push_back(f.get());
  return results;
}

// GET {base}/0 … {base}/{count - 1}
std::vector<http::Request> numbered_gets(const std::string& base, int count) {
  std::vector<http::Request> requests;
  // For example, count 3 gives the targets /0, /1 and /2, so a response that echoes its target can
  // be matched to its index.
  for (int i = 0; i < count; ++i) requests.push_back(get(base + "/" + std::to_string(i)));
  return requests;
}
}  // namespace

TEST(HttpClient, SequentialRequestsReuseOneConnection) {
  // Both protocol modes run the same checks. Each pass gets a fresh server, so its connection and
  // handshake counts start at zero.
  for (bool http2 : {false, true}) {
    FakeHttpsServer server;
    server.offer_http2(http2);
    server.set_handler([](const auto&) { return FakeResponse::json(200, R"({"ok":true})"); });
    auto client = shared_client();
    for (int i = 0; i < 50; ++i) {
      auto res = run_async(client.send(get(server.base_url() + "/n")));
      // On failure, the error detail is streamed into the assertion message.
      ASSERT_TRUE(res) << res.error().detail;
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, R"({"ok":true})");
      EXPECT_EQ(res->header("Content-Type"), "application/json");
    }
    // Fifty sequential requests that all arrive over one accepted connection and one handshake
    // show that the connection stays open and is reused. Streaming http2 labels which pass failed.
    EXPECT_EQ(server.connections_accepted(), 1u) << http2;
    EXPECT_EQ(server.handshakes(), 1u) << http2;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 50u);
    // Only the first recorded request is checked for the client's default User-Agent and for the
    // absence of an Expect header.
    EXPECT_EQ(seen[0].header("User-Agent"), "quorvel-log-desktop/1.0");
    EXPECT_EQ(seen[0].header_count("Expect"), 0u);
  }
}

TEST(HttpClient, MethodsBodiesAndHeadersAsGiven) {
  FakeHttpsServer server;
  server.set_handler([](const auto&) { return FakeResponse::json(201, "{}"); });
  auto client = shared_client();
  http::Request post;
  post.method = "POST";
  post.url = server.base_url() + "/desktop/record";
  post.headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}};
  post.body = R"({"a":1})";
  auto res = run_async(client.send(post));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  // The lower-case lookup of a header that was sent as Content-Type shows that Response::header
  // matches names without regard to case.
  EXPECT_EQ(res->header("content-type"), "application/json");

  http::Request del;
  del.method = "DELETE";
  del.url = server.base_url() + "/desktop/record/7";
  ASSERT_TRUE(run_async(client.send(del)));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  // A count of exactly 1 shows the caller's Content-Type is sent once, not doubled by the client.
  EXPECT_EQ(seen[0].header_count("Content-Type"), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer abc");
  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(seen[1].target, "/desktop/record/7");
  // No form encoding slipped in where the caller set no type.
  EXPECT_EQ(seen[1].header_count("Content-Type"), 0u);
}

TEST(HttpClient, FailureKinds) {
  // The tests treat a server built with false as untrusted: its handshake is refused and no
  // request reaches it (see OnlyTheEmbeddedRootsAreTrustedAndTheyAreParsedOnce).
  FakeHttpsServer untrusted(false);
  FakeHttpsServer slow;
  // The 3000 ms delay is ten times the hasty client's 300 ms time-out, so this response always
  // arrives too late.
  slow.enqueue(FakeResponse{.status = 200, .body = "late", .delay = std::chrono::milliseconds(3000)});
  // Only the slow case may run into the short time-out; a loaded machine must not turn a
  // refused handshake into a time-out.
  auto patient = *http::HttpClient::create({.timeout = std::chrono::seconds(20)});
  auto hasty = *http::HttpClient::create({.timeout = std::chrono::milliseconds(300)});

  struct Case {
    std::string url;
    http::Headers headers;
    http::ErrorKind kind;
    std::string description;
  };
  // Nothing listens on a port from unused_port(), so the connection attempt is refused.
  auto refused = "https://127.0.0.1:" + std::to_string(test_support::unused_port()) + "/x";
  // All transport failures share one description format, and all request-building failures share
  // another. The CR/LF and NUL header values, and text that is not a URL, must fail as Builder
  // errors before anything is sent.
  std::vector<Case> cases = {
      {refused, {}, http::ErrorKind::Connect, "error sending request for url (" + refused + ")"},
      {untrusted.base_url() + "/x",
       {},
       http::ErrorKind::Connect,
       "error sending request for url (" + untrusted.base_url() + "/x)"},
      {slow.base_url() + "/x",
       {},
       http::ErrorKind::Timeout,
       "error sending request for url (" + slow.base_url() + "/x)"},
      {slow.base_url() + "/y",
       {{"Authorization", "Bearer a\r\nX-Injected: 1"}},
       http::ErrorKind::Builder,
       "builder error for url (" + slow.base_url() + "/y)"},
      {slow.base_url() + "/y",
       {{"X-Nul", std::string("a\0b", 3)}},
       http::ErrorKind::Builder,
       "builder error for url (" + slow.base_url() + "/y)"},
      {"not a url", {}, http::ErrorKind::Builder, "builder error for url (not a url)"},
  };
  for (const auto& c : cases) {
    auto request = get(c.url);
    request.headers = c.headers;
    // Only the expected time-out case uses the 300 ms client. Every other case gets 20 s, so a
    // slow handshake cannot be misread as a time-out.
    const auto& client = c.kind == http::ErrorKind::Timeout ? hasty : patient;
    auto res = run_async(client.send(request));
    ASSERT_FALSE(res) << c.url;
    EXPECT_EQ(res.error().kind, c.kind) << c.url << " " << res.error().detail;
    EXPECT_EQ(res.error().description, c.description);
  }
  // The refused header never reached the server.
  for (const auto& r : slow.requests()) EXPECT_NE(r.target, "/y");
  // The refused handshake means no request ever reached the untrusted server.
  EXPECT_EQ(untrusted.requests().size(), 0u);
}

TEST(HttpClient, ManyRequestsInFlightCompleteTogether) {
  FakeHttpsServer server;
  server.set_handler([](const test_support::RecordedRequest& r) {
    // Echoing the target, for example "/5", lets each result be matched to its index. The 200 ms
    // delay keeps each connection busy long enough for the requests to overlap.
    return FakeResponse{.status = 200, .body = r.target, .delay = std::chrono::milliseconds(200)};
  });
  auto client = shared_client();
  constexpr int kCount = 40;
  auto results = send_at_once(client, numbered_gets(server.base_url(), kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().detail;
    EXPECT_EQ(results[i]->body, "/" + std::to_string(i));
  }
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kCount));
  // One connection serves one request at a time: more than one means they overlapped.
  EXPECT_GT(server.connections_accepted(), 1u);
}

TEST(HttpClient, BurstToAnHttp2ServerSharesOneConnection) {
  FakeHttpsServer server;
  server.offer_http2();
  server.set_handler([](const test_support::RecordedRequest& r) {
    // The body echoes method, target and request body. For i = 3 it reads "POST /3 {"n":3}", and
    // for i = 2 it reads "GET /2 " with a trailing space because the body is empty.
    return FakeResponse{
        .status = 200, .body = r.method + " " + r.target + " " + r.body, .delay = std::chrono::milliseconds(100)};
  });
  auto client = shared_client();
  constexpr int kCount = 30;
  auto requests = numbered_gets(server.base_url(), kCount);
  // Odd indices become JSON POSTs and even ones stay GETs, so different methods and bodies share
  // the multiplexed connection.
  for (int i = 1; i < kCount; i += 2) {
    requests[i].method = "POST";
    requests[i].headers = {{"Content-Type", "application/json"}};
    requests[i].body = "{\"n\":" + std::to_string(i) + "}";
  }
  auto results = send_at_once(client, std::move(requests));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().detail;
    auto n = std::to_string(i);
    EXPECT_EQ(results[i]->body, i % 2 == 1 ? "POST /" + n + " {\"n\":" + n + "}" : "GET /" + n + " ");
  }
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kCount));
  // Thirty overlapping requests over one connection and one handshake show that HTTP/2 streams are
  // multiplexed instead of opening new connections.
  EXPECT_EQ(server.connections_accepted(), 1u);
  EXPECT_EQ(server.handshakes(), 1u);
}

TEST(HttpClient, ConnectionsOfABurstResumeTheFirstSession) {
  FakeHttpsServer server;
  server.set_handler([](const test_support::RecordedRequest& r) {
    return FakeResponse{.status = 200, .body = r.target, .delay = std::chrono::milliseconds(100)};
  });
  auto client = shared_client();
  // The first request completes a full handshake before the burst, so a session exists for later
  // connections to resume.
  ASSERT_TRUE(run_async(client.send(get(server.base_url() + "/first"))));
  constexpr int kCount = 20;
  auto results = send_at_once(client, numbered_gets(server.base_url(), kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().detail;
    EXPECT_EQ(results[i]->body, "/" + std::to_string(i));
  }
  // This precondition ensures the burst did open extra connections. Without them, the resumption
  // check below would prove nothing.
  ASSERT_GT(server.handshakes(), 1u);
  // New connections resume the session the first one got instead of starting afresh (how many
  // do depends on timing: some start before a fresh ticket has arrived).
  EXPECT_GE(server.resumed_handshakes(), 1u);
}

TEST(HttpClient, OnlyTheEmbeddedRootsAreTrustedAndTheyAreParsedOnce) {
  FakeHttpsServer trusted;
  FakeHttpsServer untrusted(false);
  trusted.set_handler([](const auto&) { return FakeResponse::json(200, "{}"); });
  // Two clients with their own connections: each connection verifies against the same store.
  auto first = shared_client();
  auto second = *http::HttpClient::create({});
  for (const auto* client : {&first, &second}) {
    auto ok = run_async(client->send(get(trusted.base_url() + "/a")));
    ASSERT_TRUE(ok) << ok.error().detail;
    EXPECT_EQ(ok->status, 200);
    auto refused = run_async(client->send(get(untrusted.base_url() + "/a")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, http::ErrorKind::Connect);
    EXPECT_EQ(refused.error().description, "error sending request for url (" + untrusted.base_url() + "/a)");
    // The detail must mention "certificate", which tells a verification failure apart from other
    // Connect failures.
    EXPECT_NE(refused.error().detail.find("certificate"), std::string::npos) << refused.error().detail;
  }
  // Two handshakes, one per client, show that the two clients did not share a connection.
  EXPECT_EQ(trusted.handshakes(), 2u);
  EXPECT_EQ(untrusted.requests().size(), 0u);
  // The parse count is read after both clients have verified certificates, and it is still 1.
  EXPECT_EQ(veltrin_lib::shared::trust_anchor_parse_count(), 1u);
}

TEST(HttpClient, ProgressAndNoDecompression) {
  FakeHttpsServer server;
  std::string payload(100000, 'x');
  // The body is not gzip data despite its Content-Encoding header. The client passes it through
  // untouched, so any attempt to decode it would change or break it.
  server.enqueue(FakeResponse{.status = 200, .headers = {{"Content-Encoding", "gzip"}}, .body = payload});
  auto client = shared_client();
  auto request = get(server.base_url() + "/download");
  request.headers = {{"Accept", "application/octet-stream"}};
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  // Each callback records the bytes received so far and the total, if one is known.
  request.on_progress = [&](std::uint64_t got, std::optional<std::uint64_t> total) {
    progress.emplace_back(got, total);
  };
  auto res = run_async(client.send(request));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, payload);  // left as sent, not decoded
  ASSERT_FALSE(progress.empty());
  // The final report has both the received count and the known total equal to the 100000-byte
  // payload.
  EXPECT_EQ(progress.back().first, payload.size());
  EXPECT_EQ(progress.back().second, payload.size());
  // The client advertises no Accept-Encoding, consistent with returning bodies undecoded.
  EXPECT_EQ(server.requests()[0].header_count("Accept-Encoding"), 0u);
}

TEST(HttpClient, StatusTexts) {
  EXPECT_EQ(http::status_text(200), "200 OK");
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(503), "503 Service Unavailable");
  // A code without a known reason phrase still gets its number, followed by a placeholder.
  EXPECT_EQ(http::status_text(299), "299 <unknown status code>");
}

TEST(HttpClient, FormEncodingKeepsOnlyTheFormSafeBytes) {
  // Space becomes '+', and '~' is escaped even though URL paths leave it bare. é is two UTF-8
  // bytes, so it becomes two escapes, and bytes from 0x7F upward are escaped one at a time.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"aZ09*-._", "aZ09*-._"},
      {"a b", "a+b"},
      {"~/+=&?#%", "%7E%2F%2B%3D%26%3F%23%25"},
      {"é\n", "%C3%A9%0A"},
      {std::string_view("\0!'()", 5), "%00%21%27%28%29"},
      {"a  b+", "a++b%2B"},
      {"\x7f\x80\xff", "%7F%80%FF"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(http::form_encode(text), encoded) << text;
  // Over every byte: 66 kept, the space a plus, the rest an upper-case escape.
  std::string kept;
  // Because bytes are visited in ascending order, the kept set comes out sorted: "*-." (0x2A,
  // 0x2D, 0x2E), then the digits, the upper-case letters, '_' (0x5F) and the lower-case letters.
  // That makes 4 + 10 + 26 + 26 = 66 bytes.
  for (int c = 0; c < 256; ++c) {
    const std::string byte(1, static_cast<char>(c));
    const auto encoded = http::form_encode(byte);
    if (encoded == byte) {
      kept += byte;
    } else if (c != ' ') {
      // Every other byte, apart from the space, must be exactly a percent sign and two upper-case
      // hex digits.
      EXPECT_EQ(encoded, fmt::format("%{:02X}", c)) << c;
    }
  }
  EXPECT_EQ(kept, "*-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
}
