// Loopback HTTPS round trips: a kept connection beside a new connection per request.
#include <benchmark/benchmark.h>

#include "shared/http_client.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"

namespace http = veltrin_lib::shared::http_client;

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
