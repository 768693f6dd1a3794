// Loopback HTTPS round trips: a kept connection beside a new connection per request, and bursts
// of the real get_record_history command through the dispatcher against a slow fake API.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include "shared/http_client.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_record_api.hpp"
#include "support/log_capture.hpp"

namespace http = veltrin_lib::shared::http_client;
using Clock = std::chrono::steady_clock;
using test_support::CommandCaller;
using test_support::FakeRecordApi;
using test_support::FakeResponse;
using veltrin_lib::shared::Json;

static void round_trips(benchmark::State& state, bool reuse) {
  test_support::FakeHttpsServer server;
  server.set_handler([](const auto&) { return test_support::FakeResponse::json(200, R"({"ok":true})"); });
  auto client = http::SharedHttpClient::create()->client();
  http::Request request;
  request.url = server.base_url() + "/desktop/record/status";
  if (!reuse) request.headers = {{"Connection", "close"}};
  for (auto _ : state) {
    auto res = test_support::run_async(client.send(request));
    if (!res) state.SkipWithError(res.error().description.c_str());
  }
  state.counters["connections"] = static_cast<double>(server.connections_accepted());
}

static void BM_HttpRoundTripReusedConnection(benchmark::State& state) { round_trips(state, true); }
static void BM_HttpRoundTripFreshConnection(benchmark::State& state) { round_trips(state, false); }
BENCHMARK(BM_HttpRoundTripReusedConnection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HttpRoundTripFreshConnection)->Unit(benchmark::kMicrosecond);

namespace {

constexpr int kBurst = 50;
constexpr auto kLatency = std::chrono::milliseconds(200);

// A signed-in user and a record API that answers every history call after 200 ms.
struct HistoryApi {
  test_support::LogCapture quiet{"off"};
  test_support::TempDataHome home;
  FakeRecordApi api;

  HistoryApi() {
    home.store_api_jwt(test_support::kTestJwt);
    api.answer("GET", "desktop/record/history", FakeResponse::json(200, R"({"success":true,"records":[]})"));
    api.server().set_latency(kLatency);
  }
};

const Json kArgs = {{"year", 2025}, {"month", 4}};

bool call_once(CommandCaller& caller) { return caller.call("get_record_history", kArgs).has_value(); }

// Starts `count` calls at once and waits for all; false when any was rejected.
bool call_burst(CommandCaller& caller, int count) {
  std::vector<std::future<bool>> answers;
  answers.reserve(count);
  for (int i = 0; i < count; ++i) {
    answers.push_back(std::async(std::launch::async, [&caller] { return call_once(caller); }));
  }
  bool all = true;
  for (auto& a : answers) all = a.get() && all;
  return all;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double max_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

// Wall time of 50 concurrent calls; "ratio" divides it by one call on the same warm client.
static void BM_RecordHistoryBurst(benchmark::State& state) {
  HistoryApi fake;
  CommandCaller caller;
  if (!call_once(caller)) state.SkipWithError("warm-up call failed");
  double ratio_sum = 0;
  for (auto _ : state) {
    auto one_start = Clock::now();
    bool ok = call_once(caller);
    double one = seconds_since(one_start);
    auto burst_start = Clock::now();
    ok = call_burst(caller, kBurst) && ok;
    double burst = seconds_since(burst_start);
    if (!ok) state.SkipWithError("a call was rejected");
    state.SetIterationTime(burst);
    ratio_sum += burst / one;
  }
  state.counters["ratio"] = ratio_sum / static_cast<double>(state.iterations());
  state.counters["connections"] = static_cast<double>(fake.api.server().connections_accepted());
  state.counters["full_handshakes"] =
      static_cast<double>(fake.api.server().handshakes() - fake.api.server().resumed_handshakes());
}
BENCHMARK(BM_RecordHistoryBurst)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ComputeStatistics("max", max_of);

// TLS handshakes a new client needs for 50 calls to one host, one after another or all at once.
static void history_handshakes(benchmark::State& state, bool concurrent) {
  for (auto _ : state) {
    HistoryApi fake;
    CommandCaller caller;
    bool ok = true;
    if (concurrent) {
      ok = call_burst(caller, kBurst);
    } else {
      for (int i = 0; i < kBurst; ++i) ok = call_once(caller) && ok;
    }
    if (!ok) state.SkipWithError("a call was rejected");
    const auto& server = fake.api.server();
    state.counters["handshakes"] = static_cast<double>(server.handshakes());
    state.counters["resumed"] = static_cast<double>(server.resumed_handshakes());
    state.counters["connections"] = static_cast<double>(server.connections_accepted());
  }
}
static void BM_RecordHistoryHandshakesSequential(benchmark::State& state) { history_handshakes(state, false); }
static void BM_RecordHistoryHandshakesConcurrent(benchmark::State& state) { history_handshakes(state, true); }
BENCHMARK(BM_RecordHistoryHandshakesSequential)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RecordHistoryHandshakesConcurrent)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
