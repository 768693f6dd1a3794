// The application's start-up with a probe command table, for the real-window test and the
// window benchmarks. The dispatcher only knows the application's command names, so the probe
// puts its bodies under three of them.
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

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

std::shared_ptr<CommandTable> probe_table() {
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

// The sign-in settings are there; a new user has no saved session and lands on the sign-in page.
void add_session(CommandTable& table, bool signed_in) {
  table.add("check_api_config_availability", [](Args, CommandContext) -> asio::awaitable<Reply> {
    co_return Json{{"api_available", true}, {"config_source", "api_server"}, {"message", ""}};
  });
  table.add("restore_session", [signed_in](Args, CommandContext) -> asio::awaitable<Reply> {
    if (!signed_in) {
      co_return Json{{"success", false}, {"requires_login", true},
                     {"message", "再ログインが必要です: 有効なセッション情報が見つかりません"}, {"user_profile", nullptr}};
    }
    co_return Json{{"success", true}, {"requires_login", false}, {"message", "セッションを復元しました。"},
                   {"user_profile", {{"id", "probe-user"}, {"email", "hanako@example.com"}, {"name", "山田 花子"},
                                     {"picture", nullptr}, {"verified_email", true}, {"locale", "ja"}}}};
  });
}

// Two categories and a month of records, so that the window shows the home and history pages as
// they look in use. Times are Tokyo times from 09:00 to 20:00, which fall on the same calendar
// day in every zone from UTC to UTC+9.
void add_month_of_records(CommandTable& table) {
  table.add("get_access_token", [](Args, CommandContext) -> asio::awaitable<Reply> {
    co_return Json("probe.access.token");
  });
  static const Json kWork = {{"id", 1}, {"name", "仕事"}, {"category_type", "duration"}, {"color", "#34c759"},
                             {"unit", "時間"}, {"sort_order", 1}};
  static const Json kReading = {{"id", 2}, {"name", "読書"}, {"category_type", "one_shot"}, {"color", "#007aff"},
                                {"unit", "ページ"}, {"sort_order", 2}};
  table.add("get_categories", [](Args, CommandContext) -> asio::awaitable<Reply> {
    co_return Json{{"success", true}, {"category", nullptr}, {"categories", Json::array({kWork, kReading})},
                   {"message", nullptr}, {"error", nullptr}};
  });
  table.add("get_record_history", [](Args args, CommandContext) -> asio::awaitable<Reply> {
    auto year = args.i32("year");
    if (!year) co_return std::unexpected(year.error());
    auto month = args.i32("month");
    if (!month) co_return std::unexpected(month.error());
    using namespace std::chrono;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const year_month_day today{std::chrono::year{local.tm_year + 1900},
                               std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                               std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    const year_month asked{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)}};
    if (!asked.ok() || asked > today.year() / today.month()) co_return Json{{"success", true}, {"records", Json::array()}};
    const unsigned last = asked == today.year() / today.month()
                              ? static_cast<unsigned>(today.day())
                              : static_cast<unsigned>((asked / std::chrono::last).day());
    Json records = Json::array();
    std::int64_t id = 1;
    auto add = [&](unsigned day, std::string_view time, std::string_view action, const Json& category,
                   std::optional<double> value) {
      const auto date = fmt::format("{:04}-{:02}-{:02}", *year, *month, day);
      const auto datetime = fmt::format("{}T{}:00+09:00", date, time);
      Json record = {{"id", id++}, {"action", action}, {"date", date}, {"memo", ""},
                     {"category_id", category["id"]}, {"category_name", category["name"]},
                     {"category_type", category["category_type"]}, {"unit", category["unit"]},
                     {"category_color", category["color"]}, {"datetime", datetime},
                     {"created_at", datetime}, {"updated_at", datetime}};
      if (value) record["value"] = *value;
      records.push_back(std::move(record));
    };
    for (unsigned day = 1; day <= last; ++day) {
      const weekday wd{asked / std::chrono::day{day}};
      if (wd != Saturday && wd != Sunday) {
        add(day, "09:00", "in", kWork, std::nullopt);
        add(day, "12:00", "break", kWork, std::nullopt);
        add(day, "13:00", "back", kWork, std::nullopt);
        if (day != last) add(day, "18:00", "out", kWork, std::nullopt);
      }
      if (day % 3 == 0 || day == last) add(day, "20:00", "log", kReading, 10.0 + day);
    }
    co_return Json{{"success", true}, {"records", std::move(records)}};
  });
}
}  // namespace

int main() {
  const char* bench = std::getenv("VELTRIN_PROBE_BENCH");
  const bool benchmark = bench != nullptr && *bench != '\0';
  auto table = probe_table();
  // The benchmarks measure the page a new user sees; the window test shows one in use.
  add_session(*table, !benchmark);
  if (!benchmark) add_month_of_records(*table);
  veltrin_lib::startup::RunOptions options{std::move(table), false, {}};
  if (benchmark) options.extra_scripts.emplace_back(kBenchScript);
  veltrin_lib::startup::run_with(std::move(options));
}
