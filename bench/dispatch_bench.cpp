// Cost of one command call between the page's arguments and the serialised answer.
#include <benchmark/benchmark.h>

#include <future>

#include <boost/asio/thread_pool.hpp>

#include "shared/dispatcher.hpp"

namespace ipc = veltrin_lib::shared::ipc;
namespace asio = boost::asio;
using veltrin_lib::shared::Json;

// Each iteration makes one dispatcher call and blocks on a fresh promise until the reply function
// has run. The measured time therefore covers handing the call to the pool, the coroutine reading
// both arguments, and dumping the reply to text (or taking its error text).
static void BM_DispatchTrivialCommand(benchmark::State& state) {
  asio::thread_pool pool(2);
  auto table = std::make_shared<ipc::CommandTable>();
  table->add("get_record_history", [](ipc::Args args, ipc::CommandContext) -> asio::awaitable<ipc::Reply> {
    auto year = args.i32("year");
    // A missing or wrong "year" ends the call here, so "month" is only read once "year" has been
    // read.
    if (!year) co_return std::unexpected(year.error());
    auto month = args.i32("month");
    if (!month) co_return std::unexpected(month.error());
    co_return Json{{"success", true}, {"year", *year}, {"month", *month}};
  });
  ipc::Dispatcher dispatcher(
      pool.get_executor(), table,
      ipc::CommandContext{*veltrin_lib::shared::http_client::SharedHttpClient::create(), nullptr});
  // Both arguments are present as integers, so every iteration takes the success path and answers
  // year 2025, month 4.
  const Json args = {{"year", 2025}, {"month", 4}};
  for (auto _ : state) {
    // A promise's value can be set only once, so each iteration needs its own.
    std::promise<std::string> answered;
    dispatcher.invoke("get_record_history", args, [&](ipc::Reply r) { answered.set_value(r ? r->dump() : r.error()); });
    benchmark::DoNotOptimize(answered.get_future().get());
  }
}
BENCHMARK(BM_DispatchTrivialCommand);
