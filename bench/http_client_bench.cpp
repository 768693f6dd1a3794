// Loopback HTTPS round trips: a kept connection beside a new connection per request, and bursts
// of the real get_record_history command through the dispatcher against a slow fake API.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "shared/dispatcher.hpp"
#include "shared/http_client.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_record_api.hpp"
#include "support/log_capture.hpp"

namespace http = veltrin_lib::shared::http_client;
using Clock = std::chrono::steady_clock;
namespace ipc = veltrin_lib::shared::ipc;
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

// A month in use, as the window benchmark's fake answers it: workdays in, break, back and out, a
// reading entry every third day (15 KB).
std::string month_of_records() {
  Json records = Json::array();
  int id = 1;
  auto add = [&](int day, const char* time, const char* action, bool reading) {
    auto date = fmt::format("2025-04-{:02}", day);
    auto datetime = fmt::format("{}T{}:00+09:00", date, time);
    Json record = {{"id", id++},
                   {"action", action},
                   {"date", date},
                   {"memo", ""},
                   {"category_id", reading ? 2 : 1},
                   {"category_name", reading ? "読書" : "仕事"},
                   {"category_type", reading ? "one_shot" : "duration"},
                   {"unit", reading ? "ページ" : "時間"},
                   {"category_color", reading ? "#007aff" : "#34c759"},
                   {"datetime", datetime},
                   {"created_at", datetime},
                   {"updated_at", datetime}};
    if (reading) record["value"] = 10 + day;
    records.push_back(std::move(record));
  };
  for (int day = 1; day <= 16; ++day) {
    // 2025-04-01 is a Tuesday.
    int weekday = (day + 1) % 7;
    if (weekday != 0 && weekday != 6) {
      add(day, "09:00", "in", false);
      add(day, "12:00", "break", false);
      add(day, "13:00", "back", false);
      if (day != 16) add(day, "18:00", "out", false);
    }
    if (day % 3 == 0 || day == 16) add(day, "20:00", "log", true);
  }
  return Json{{"success", true}, {"records", std::move(records)}}.dump();
}

// A signed-in user and a record API that answers every history call after 200 ms, over
// HTTP/1.1 only or offering HTTP/2 as well.
struct HistoryApi {
  test_support::LogCapture quiet{"off"};
  test_support::TempDataHome home;
  FakeRecordApi api;

  explicit HistoryApi(bool http2) {
    api.server().offer_http2(http2);
    home.store_api_jwt(test_support::kTestJwt);
    api.answer("GET", "desktop/record/history", FakeResponse::json(200, month_of_records()));
    api.server().set_latency(kLatency);
  }
};

const Json kArgs = {{"year", 2025}, {"month", 4}};

// The application's command table and dispatcher over a new shared client, as the page calls it.
class Caller {
 public:
  Caller()
      : dispatcher_(test_support::test_pool().get_executor(), veltrin_lib::build_command_table().value(),
                    ipc::CommandContext{*http::SharedHttpClient::create(), nullptr}) {}

  // Starts `count` calls at once and waits for every answer; false when any was rejected.
  bool burst(int count) {
    // Shared with the reply functions, which may still be returning when the wait ends.
    struct Answers {
      explicit Answers(int n) : left(n) {}
      std::latch left;
      std::atomic<bool> all{true};
    };
    auto answers = std::make_shared<Answers>(count);
    for (int i = 0; i < count; ++i) {
      bool known = dispatcher_.invoke("get_record_history", ipc::Payload{kArgs}, [answers](ipc::Reply reply) {
        if (!reply) answers->all = false;
        answers->left.count_down();
      });
      if (!known) return false;
    }
    answers->left.wait();
    return answers->all;
  }
  bool once() { return burst(1); }

 private:
  ipc::Dispatcher dispatcher_;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double max_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

// Wall time of 50 concurrent calls; "ratio" divides it by one call on the same warm client.
static void BM_RecordHistoryBurst(benchmark::State& state) {
  HistoryApi fake(state.range(0) != 0);
  Caller caller;
  if (!caller.once()) state.SkipWithError("warm-up call failed");
  double ratio_sum = 0;
  for (auto _ : state) {
    auto one_start = Clock::now();
    bool ok = caller.once();
    double one = seconds_since(one_start);
    auto burst_start = Clock::now();
    ok = caller.burst(kBurst) && ok;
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
    ->ArgName("http2")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ComputeStatistics("max", max_of);

// TLS handshakes a new client needs for 50 calls to one host, one after another or all at once.
static void history_handshakes(benchmark::State& state, bool concurrent) {
  for (auto _ : state) {
    HistoryApi fake(state.range(0) != 0);
    Caller caller;
    bool ok = true;
    if (concurrent) {
      ok = caller.burst(kBurst);
    } else {
      for (int i = 0; i < kBurst; ++i) ok = caller.once() && ok;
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
static void once_per_protocol(benchmark::internal::Benchmark* b) {
  b->ArgName("http2")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
}
BENCHMARK(BM_RecordHistoryHandshakesSequential)->Apply(once_per_protocol);
BENCHMARK(BM_RecordHistoryHandshakesConcurrent)->Apply(once_per_protocol);
