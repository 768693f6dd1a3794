// The application's start-up with a probe command table, for the real-window test and the
// window benchmarks. The dispatcher only knows the application's command names, so the probe
// puts its bodies under three of them.
#include <cstdlib>
#include <memory>

#include "lib.hpp"
#include "shared/logging.hpp"

namespace {
namespace asio = boost::asio;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::ipc::Args;
using veltrin_lib::shared::ipc::CommandContext;
using veltrin_lib::shared::ipc::CommandTable;
using veltrin_lib::shared::ipc::Reply;

// Reports the DOMContentLoaded instant, then "idle" one second after the load event (the runner
// reads memory then), then times 1000 sequential round trips of a trivial command.
constexpr const char* kBenchScript = R"JS(
document.addEventListener('DOMContentLoaded', () => {
  const bridge = window.__VELTRIN__;
  const report = (reason) => bridge.invoke('switch_to_offline_mode', { reason });
  report('dcl_epoch_ms=' + (performance.timeOrigin + performance.now()).toFixed(3));
  const afterLoad = () => setTimeout(async () => {
    await report('idle');
    await new Promise((r) => setTimeout(r, 1500));
    const start = performance.now();
    for (let i = 0; i < 1000; i++) await bridge.invoke('get_user_config', {});
    await report('roundtrips_ms=' + (performance.now() - start).toFixed(3));
  }, 1000);
  if (document.readyState === 'complete') afterLoad();
  else window.addEventListener('load', afterLoad);
});
)JS";

std::shared_ptr<const CommandTable> probe_table() {
  auto table = std::make_shared<CommandTable>();
  // A trivial command.
  table->add("get_user_config", [](Args, CommandContext) -> asio::awaitable<Reply> {
    co_return Json{{"probe", true}};
  });
  // Emits "probe-event" with {eventType} to every window.
  table->add("log_login_event", [](Args args, CommandContext context) -> asio::awaitable<Reply> {
    auto type = args.text("eventType");
    if (!type) co_return std::unexpected(type.error());
    context.app->emit("probe-event", Json{{"eventType", *type}});
    co_return Json(nullptr);
  });
  // Prints "BENCH <reason>" for the benchmark runner.
  table->add("switch_to_offline_mode", [](Args args, CommandContext) -> asio::awaitable<Reply> {
    auto reason = args.text("reason");
    if (!reason) co_return std::unexpected(reason.error());
    veltrin_lib::shared::logging::print_line("BENCH " + *reason);
    co_return Json(nullptr);
  });
  return table;
}
}  // namespace

int main() {
  veltrin_lib::startup::RunOptions options{probe_table(), false, {}};
  if (const char* bench = std::getenv("VELTRIN_PROBE_BENCH"); bench != nullptr && *bench != '\0') {
    options.extra_scripts.emplace_back(kBenchScript);
  }
  veltrin_lib::startup::run_with(std::move(options));
}
