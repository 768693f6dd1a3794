/*
 * Checks the connectivity feature against local fake HTTPS servers and a fixed clock. It covers
 * probes that send one HEAD request per target and fold the answers into an online, partially
 * online or offline result, and the mapping from HTTP client error kinds to network error types.
 * It also covers the keyword-driven advice from handle_network_error and the offline/online
 * switches, which write and remove a marker entry in secure storage. Fixture tests derive from
 * AppSupportTest and read the store back through SecureStorage::open(). All probe settings come
 * from the fixture helper, so every timestamp is known and whole JSON dumps can be compared as
 * strings.
 */
#include "features/oauth/connectivity/connectivity.hpp"

#include <gtest/gtest.h>

#include "shared/secure_storage.hpp"
#include "support/app_support_test.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"
#include "support/log_capture.hpp"

namespace {
using namespace veltrin_lib::features::oauth::connectivity;
namespace http = veltrin_lib::shared::http_client;
using test_support::FakeHttpsServer;
using test_support::FakeResponse;
using test_support::run_async;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::UserProfile;
using veltrin_lib::shared::secure_storage::SecureStorage;

// The offline marker's name in the stored file.
constexpr const char* kOfflineMarkerKey = "offline_mode_info";

// Fixed wall time handed to probes, handle_network_error and the offline switch, so last_check,
// timestamp and switched_at are exact; whole seconds print with no fraction, while a 250 ms step
// prints as .250.
const auto kNow = std::chrono::sys_days{std::chrono::year{2025} / 6 / 7} + std::chrono::hours(8);

// Fixture whose static helpers build probe settings and canned server answers; each TEST_F reaches
// the store through SecureStorage::open() in its own test.
class Connectivity : public test_support::AppSupportTest {
 protected:
  // Targets that answer get the production limit; only probes meant to time out get a short one.
  static ProbeSettings probe(std::vector<std::string> targets,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    ProbeSettings s;
    s.targets = std::move(targets);
    s.timeout = timeout;
    // The probe reads its check time from this clock, which makes last_check equal kNow in every
    // result.
    s.wall = [] { return std::chrono::system_clock::time_point(kNow); };
    return s;
  }
  // Only the status code matters to the probe in these tests, so the JSON body is left empty.
  static FakeResponse status(unsigned code) { return FakeResponse::json(code, ""); }
  // A delay of 60 s is far beyond the 300 ms and 3 s timeouts it is paired with, so the probe
  // gives up and records Timeout rather than waiting for the answer.
  static FakeResponse hang() {
    FakeResponse r;
    r.delay = std::chrono::seconds(60);
    return r;
  }
};

// classify_probe_failure chooses by the client's error kind first and reads the description only
// for Connect. A Connect error whose text contains dns, in lower or upper case, becomes
// DnsResolutionFailed, and any other Connect error becomes ConnectionFailed. Request stays
// RequestFailed even when its text says dns or timed out. A Builder error saying timeout, and any
// Body, Decode or Redirect error, all give Unknown.
TEST(ProbeFailureKind, ComesFromTheClientsErrorKind) {
  struct Case {
    http::ErrorKind kind;
    std::string description;
    NetworkErrorType expected;
  };
  const std::vector<Case> cases = {
      {http::ErrorKind::Timeout, "error sending request for url (https://dns.example/)", NetworkErrorType::Timeout},
      {http::ErrorKind::Connect, "error sending request for url (https://a/)", NetworkErrorType::ConnectionFailed},
      {http::ErrorKind::Connect, "dns error: failed to lookup", NetworkErrorType::DnsResolutionFailed},
      {http::ErrorKind::Connect, "DNS lookup failed", NetworkErrorType::DnsResolutionFailed},
      {http::ErrorKind::Request, "dns", NetworkErrorType::RequestFailed},
      {http::ErrorKind::Request, "connection timed out", NetworkErrorType::RequestFailed},
      {http::ErrorKind::Builder, "timeout", NetworkErrorType::Unknown},
      {http::ErrorKind::Body, "", NetworkErrorType::Unknown},
      {http::ErrorKind::Decode, "", NetworkErrorType::Unknown},
      {http::ErrorKind::Redirect, "", NetworkErrorType::Unknown},
  };
  for (const auto& c : cases) {
    // Several rows share a kind, so the description is what identifies a failing row.
    SCOPED_TRACE(c.description);
    EXPECT_EQ(classify_probe_failure({c.kind, c.description, "detail"}), c.expected);
  }
}

// The default timeout of 10 s is the same limit the fixture's probe helper uses when none is
// given.
TEST(ProbeTargets, AreTheThreePublicAddresses) {
  ProbeSettings defaults;
  EXPECT_EQ(defaults.targets, (std::vector<std::string>{"https://www.google.com/", "https://accounts.google.com/",
                                                        "https://www.googleapis.com/"}));
  EXPECT_EQ(defaults.timeout, std::chrono::seconds(10));
}

// Any 2xx status counts as success, including 299, so three answers give Online with 3 of 3 and an
// empty errors array.
TEST_F(Connectivity, AllTargetsAnswer) {
  FakeHttpsServer a, b, c;
  a.enqueue(status(200));
  b.enqueue(status(204));
  c.enqueue(status(299));
  auto result = run_async(probe_connectivity(probe({a.base_url() + "/", b.base_url() + "/", c.base_url() + "/x"})));
  ASSERT_TRUE(result) << result.error();
  Json j = *result;
  EXPECT_EQ(
      j.dump(),
      R"({"is_online":true,"connectivity_status":"Online","successful_connections":3,"total_tests":3,"errors":[],"last_check":"2025-06-07T08:00:00Z"})");
  // Each server must see exactly one HEAD request and no User-Agent header, which matches the
  // empty user_agent that make_client receives in a later test.
  for (auto* server : {&a, &b, &c}) {
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_FALSE(requests[0].header("User-Agent").has_value());
  }
  // The path of the target is kept as given, so server c is asked for /x rather than /.
  EXPECT_EQ(c.requests()[0].target, "/x");
}

// A status outside 2xx is neither a success nor an error, because errors holds only requests that
// got no answer. One 200 out of three gives PartiallyOnline with is_online true.
TEST_F(Connectivity, OtherStatusesCountNeitherAsSuccessNorAsError) {
  FakeHttpsServer a, b, c;
  a.enqueue(status(200));
  b.enqueue(status(404));
  c.enqueue(status(500));
  auto result = run_async(probe_connectivity(probe({a.base_url(), b.base_url(), c.base_url()})));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->is_online);
  EXPECT_EQ(result->connectivity_status, ConnectivityStatus::PartiallyOnline);
  EXPECT_EQ(result->successful_connections, 1u);
  EXPECT_TRUE(result->errors.empty());

  // With 301, 404 and 503 there is no success at all, so the result is Offline even though errors
  // is still empty.
  FakeHttpsServer d, e, f;
  d.enqueue(status(301));
  e.enqueue(status(404));
  f.enqueue(status(503));
  auto none = run_async(probe_connectivity(probe({d.base_url(), e.base_url(), f.base_url()})));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->is_online);
  EXPECT_EQ(none->connectivity_status, ConnectivityStatus::Offline);
  EXPECT_TRUE(none->errors.empty());
}

// All three servers hang past a 300 ms timeout. errors follows the order of the targets, and each
// entry has type Timeout, the same user message, and technical_details built from its own URL.
TEST_F(Connectivity, HangingTargetsTimeOutInTargetOrder) {
  FakeHttpsServer a, b, c;
  for (auto* s : {&a, &b, &c}) s->enqueue(hang());
  std::vector<std::string> targets = {a.base_url() + "/1", b.base_url() + "/2", c.base_url() + "/3"};
  auto result = run_async(probe_connectivity(probe(targets, std::chrono::milliseconds(300))));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->is_online);
  EXPECT_EQ(result->connectivity_status, ConnectivityStatus::Offline);
  EXPECT_EQ(result->successful_connections, 0u);
  EXPECT_EQ(result->total_tests, 3u);
  ASSERT_EQ(result->errors.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    Json e = result->errors[i];
    EXPECT_EQ(e["url"], targets[i]);
    EXPECT_EQ(e["error_type"], "Timeout");
    EXPECT_EQ(e["message"], "接続がタイムアウトしました。ネットワーク接続が遅いか、サーバーが応答していません。");
    EXPECT_EQ(e["technical_details"], "error sending request for url (" + targets[i] + ")");
  }
}

TEST_F(Connectivity, RefusedAnsweredAndHangingMixed) {
  FakeHttpsServer ok, slow;
  ok.enqueue(status(200));
  slow.enqueue(hang());
  // A local port with no listener, so the connection is refused at once instead of waiting for the
  // timeout.
  auto refused = "https://127.0.0.1:" + std::to_string(test_support::unused_port()) + "/";
  // The targets are a refused port, a 200 answer and a server that outlasts 3 s. One success makes
  // the result PartiallyOnline, and errors lists the refused target first and the timeout second,
  // following target order.
  auto result =
      run_async(probe_connectivity(probe({refused, ok.base_url(), slow.base_url()}, std::chrono::seconds(3))));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->is_online);
  EXPECT_EQ(result->connectivity_status, ConnectivityStatus::PartiallyOnline);
  EXPECT_EQ(result->successful_connections, 1u);
  ASSERT_EQ(result->errors.size(), 2u);
  EXPECT_EQ(result->errors[0].url, refused);
  EXPECT_EQ(result->errors[0].error_type, NetworkErrorType::ConnectionFailed);
  EXPECT_EQ(result->errors[0].message, "サーバーに接続できません。インターネット接続を確認してください。");
  EXPECT_EQ(result->errors[1].error_type, NetworkErrorType::Timeout);
}

TEST_F(Connectivity, UntrustedCertificateIsAFailedConnection) {
  // A server built with false presents a certificate the client rejects. The 200 is never read,
  // and the TLS failure counts as ConnectionFailed.
  FakeHttpsServer untrusted(false);
  untrusted.enqueue(status(200));
  auto result = run_async(probe_connectivity(probe({untrusted.base_url()})));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->is_online);
  ASSERT_EQ(result->errors.size(), 1u);
  EXPECT_EQ(result->errors[0].error_type, NetworkErrorType::ConnectionFailed);
}

TEST_F(Connectivity, ClientThatCannotBeBuiltFailsTheProbe) {
  auto settings = probe({"https://127.0.0.1:1/"}, std::chrono::milliseconds(1234));
  // make_client is how the probe builds its HTTP client. It receives the probe's 1234 ms timeout
  // and an empty user agent, and a failure here turns into an error from
  // check_network_connectivity instead of a status.
  settings.make_client = [](http::ClientSettings s) -> std::expected<http::HttpClient, std::string> {
    EXPECT_EQ(s.timeout, std::chrono::milliseconds(1234));
    EXPECT_TRUE(s.user_agent.empty());
    return std::unexpected(std::string("no curl"));
  };
  auto result = run_async(check_network_connectivity(settings));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "HTTPクライアントの作成に失敗: no curl");

  // The marker is written first so the test can show that switch_to_online_mode removes it even
  // when the client cannot be built and the switch fails.
  ASSERT_TRUE(SecureStorage::open().save_json(kOfflineMarkerKey, Json{{"enabled", true}}));
  auto online = run_async(switch_to_online_mode(settings));
  ASSERT_FALSE(online);
  EXPECT_EQ(online.error(), "HTTPクライアントの作成に失敗: no curl");
  EXPECT_FALSE(SecureStorage::open().read_store()->contains(kOfflineMarkerKey));
}

// ---- handle_network_error ----

TEST(HandleNetworkError, FirstMatchingRowDecides) {
  struct Case {
    std::string details;
    std::string type;
    std::string text;
    bool retryable;
    std::uint64_t after;
    std::size_t actions;
  };
  const std::vector<Case> cases = {
      {"DNS timeout", "Timeout",
       "の処理がタイムアウトしました。ネットワーク接続が遅いか、サーバーが混雑している可能性があります。", true, 30, 3},
      {"タイムアウト", "Timeout",
       "の処理がタイムアウトしました。ネットワーク接続が遅いか、サーバーが混雑している可能性があります。", true, 30, 3},
      // Here "dns" comes before "connect".
      {"connect after dns", "DnsResolutionFailed",
       "でDNS解決に失敗しました。インターネット接続またはDNS設定を確認してください。", false, 60, 3},
      {"could not connect", "ConnectionFailed",
       "でサーバーに接続できませんでした。インターネット接続を確認してください。", true, 10, 3},
      {"接続エラー", "ConnectionFailed", "でサーバーに接続できませんでした。インターネット接続を確認してください。",
       true, 10, 3},
      {"bad request", "RequestFailed", "でリクエストの送信に失敗しました。ネットワーク設定を確認してください。", false,
       15, 2},
      {"リクエスト失敗", "RequestFailed", "でリクエストの送信に失敗しました。ネットワーク設定を確認してください。",
       false, 15, 2},
      {"Connection reset", "Unknown", "で不明なネットワークエラーが発生しました。", true, 30, 2},
      {"Timeout, Connection, Request", "Unknown", "で不明なネットワークエラーが発生しました。", true, 30, 2},
      {"", "Unknown", "で不明なネットワークエラーが発生しました。", true, 30, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.details);
    // The operation name is put in front of every user message and copied into operation, and the
    // injected clock fixes the timestamp.
    auto r = handle_network_error(c.details, "記録", [] { return std::chrono::system_clock::time_point(kNow); });
    Json j = r;
    EXPECT_EQ(j["error_type"], c.type);
    EXPECT_EQ(j["user_message"], "記録" + c.text);
    EXPECT_EQ(j["technical_message"], c.details);
    EXPECT_EQ(j["is_retryable"], c.retryable);
    EXPECT_EQ(j["retry_after_seconds"], c.after);
    EXPECT_EQ(r.suggested_actions.size(), c.actions);
    EXPECT_EQ(j["operation"], "記録");
    EXPECT_EQ(j["timestamp"], "2025-06-07T08:00:00Z");
  }
}

TEST(HandleNetworkError, EmptyOperationAndKeyOrder) {
  // Called without a clock and with an empty operation, so the message begins with the suffix
  // itself and only fields that do not depend on time are checked.
  Json j = handle_network_error("dns", "");
  EXPECT_EQ(j["user_message"], "でDNS解決に失敗しました。インターネット接続またはDNS設定を確認してください。");
  EXPECT_EQ(j["suggested_actions"], Json::array({"インターネット接続を確認してください",
                                                 "DNS設定を確認してください（8.8.8.8や1.1.1.1を試してください）",
                                                 "ルーターを再起動してください"}));
  // JSON keeps insertion order, so the order of keys in the serialised error is part of the
  // expected output.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"error_type", "user_message", "technical_message", "suggested_actions",
                                            "is_retryable", "retry_after_seconds", "operation", "timestamp"}));
}

// ---- offline and online mode ----

TEST_F(Connectivity, OfflineMessagesByExactReason) {
  // Reasons are matched exactly, so only the three lower-case codes get their own message. timeout
  // and DNS_FAILURE get the general one, and the reason is echoed back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"network_timeout", "ネットワーク接続がタイムアウトしたため、オフラインモードに切り替えました。"},
      {"dns_failure", "DNS解決に失敗したため、オフラインモードに切り替えました。"},
      {"connection_failed", "サーバーに接続できないため、オフラインモードに切り替えました。"},
      {"timeout", "ネットワークエラーのため、オフラインモードに切り替えました。"},
      {"DNS_FAILURE", "ネットワークエラーのため、オフラインモードに切り替えました。"},
  };
  for (const auto& [reason, message] : cases) {
    SCOPED_TRACE(reason);
    auto status = switch_to_offline_mode(reason);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->user_message, message);
    EXPECT_EQ(status->reason, reason);
  }
}

TEST_F(Connectivity, OfflineWritesTheMarkerAndReportsCachedProfile) {
  auto t = std::chrono::system_clock::time_point(kNow);
  test_support::LogCapture capture;
  // No profile is stored yet, so cached_data_available is false, and the marker save writes a log
  // line.
  auto first = switch_to_offline_mode("dns_failure", [&] { return t; });
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->cached_data_available);
  EXPECT_TRUE(capture.contains("💾 JSON保存成功: offline_mode_info"));

  // A readable saved profile is what makes the next switch report cached data.
  ASSERT_TRUE(SecureStorage::open().save_user_profile(UserProfile{"1", "a@example.com", "A", {}, true, {}}));
  t += std::chrono::milliseconds(250);
  // After 250 ms on the clock, switched_at ends in .250 and next_retry_at is five minutes later.
  // The stored marker records enabled, the reason, the same time and a null last_online_check.
  auto second = switch_to_offline_mode("network_timeout", [&] { return t; });
  ASSERT_TRUE(second);
  Json j = *second;
  EXPECT_EQ(
      j.dump(),
      R"({"is_offline":true,"reason":"network_timeout","user_message":"ネットワーク接続がタイムアウトしたため、オフラインモードに切り替えました。","switched_at":"2025-06-07T08:00:00.250Z","cached_data_available":true,"auto_retry_enabled":true,"next_retry_at":"2025-06-07T08:05:00.250Z"})");

  auto store = SecureStorage::open().read_store();
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)[kOfflineMarkerKey], (Json{{"enabled", true},
                                               {"reason", "network_timeout"},
                                               {"switched_at", "2025-06-07T08:00:00.250Z"},
                                               {"last_online_check", nullptr}}));
}

TEST_F(Connectivity, OfflineRejectsWhenTheMarkerCannotBeSaved) {
  // Writing [] makes the store a JSON array, so saving the marker fails and its storage error
  // becomes the switch's error.
  test_support::write_bytes(SecureStorage::open().path(), "[]");
  auto status = switch_to_offline_mode("dns_failure");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("JSONのパースに失敗: ")) << status.error();
}

TEST_F(Connectivity, UnreadableProfileMeansNoCachedData) {
  // A profile entry holding only an id does not count as cached data, and the switch still
  // succeeds.
  ASSERT_TRUE(SecureStorage::open().save_json("google_user_profile", Json{{"id", "1"}}));
  auto status = switch_to_offline_mode("x");
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->cached_data_available);
}

// switch_to_online_mode removes the marker whatever the probe finds. With one 503 target it fails
// with a fixed error. With a 500 and a 200 target, one success is enough, and the result carries
// restored_at, sync_required true and an empty pending_operations.
TEST_F(Connectivity, OnlineRemovesTheMarkerWhateverTheProbeFinds) {
  ASSERT_TRUE(switch_to_offline_mode("dns_failure"));
  FakeHttpsServer down;
  down.enqueue(status(503));
  auto offline = run_async(switch_to_online_mode(probe({down.base_url()})));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "ネットワーク接続がまだ利用できません");
  EXPECT_FALSE(SecureStorage::open().read_store()->contains(kOfflineMarkerKey));

  ASSERT_TRUE(switch_to_offline_mode("dns_failure"));
  FakeHttpsServer up, down2;
  up.enqueue(status(200));
  down2.enqueue(status(500));
  auto online = run_async(switch_to_online_mode(probe({down2.base_url(), up.base_url()})));
  ASSERT_TRUE(online) << online.error();
  Json j = *online;
  EXPECT_EQ(
      j.dump(),
      R"({"is_online":true,"restored_at":"2025-06-07T08:00:00Z","user_message":"ネットワーク接続が復旧しました。オンラインモードに戻りました。","sync_required":true,"pending_operations":[]})");
  EXPECT_FALSE(SecureStorage::open().read_store()->contains(kOfflineMarkerKey));
}

}  // namespace
