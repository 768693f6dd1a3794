// The application's start-up with a probe command table, for the real-window test: the probe's
// own test commands, stand-ins for the few commands the page calls to show a signed-in month, and
// a few real bodies of the application's table.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "shared/command_body.hpp"
#include "shared/json.hpp"
#include "shared/secure_storage.hpp"

namespace {
namespace asio = boost::asio;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::ipc::answer;
using veltrin_lib::shared::ipc::Args;
using veltrin_lib::shared::ipc::CommandContext;
using veltrin_lib::shared::ipc::CommandTable;
using veltrin_lib::shared::ipc::Reply;

// An answer whose members are in neither alphabetical nor length order, nested at every level,
// with the texts that are easiest to get wrong on the way to the page.
Json ordered_answer() {
  Json answer = Json::object();
  answer["zeta"] = "最後の文字ではない";
  answer["id"] = 7;
  answer["message"] = "日本語 😀 \x01\x1f\t\n \u2028\u2029 \"quoted\" \\ </script>";
  answer["a"] = true;
  answer["nested"] = Json{{"y", 1}, {"x", Json{{"q", nullptr}, {"b", Json::array()}, {"mm", "値"}}}, {"m", -2.5}};
  answer["items"] = Json::array({Json{{"k", 2}, {"a", "x"}, {"kk", Json::object()}}, Json{{"z", 0}, {"b", 1.25}}});
  answer["count"] = -3;
  answer["broken_utf8"] =
      "a\xff\xfe"
      "b";
  answer["big"] = 9007199254740991LL;
  answer["empty"] = "";
  return answer;
}

std::shared_ptr<CommandTable> probe_table() {
  auto table = std::make_shared<CommandTable>();
  // A trivial command.
  table->add("probe_answer", answer<[] { return Json{{"probe", true}}; }>);
  // Emits "probe-event" with {eventType} to every window.
  table->add("probe_emit", [](Args args, CommandContext context) -> asio::awaitable<Reply> {
    auto type = args.text("eventType");
    if (!type) co_return std::unexpected(type.error());
    context.app->emit("probe-event", Json{{"eventType", *type}});
    co_return Json(nullptr);
  });
  // The ordered answer; it is also sent as "probe-ordered" first.
  table->add("probe_ordered", [](Args, CommandContext context) -> asio::awaitable<Reply> {
    context.app->emit("probe-ordered", ordered_answer());
    co_return ordered_answer();
  });
  // The JSON text the native side writes for that answer, as a string.
  table->add("probe_ordered_text", answer<[] { return Json(veltrin_lib::shared::dump_compact(ordered_answer())); }>);
  return table;
}

// The sign-in settings are there and a signed-in user's session restores.
void add_session(CommandTable& table) {
  table.add("check_api_config_availability", answer<[] {
              return Json{{"api_available", true}, {"config_source", "api_server"}, {"message", ""}};
            }>);
  table.add("restore_session", answer<[] {
              return Json{{"success", true},
                          {"requires_login", false},
                          {"message", "セッションを復元しました。"},
                          {"user_profile",
                           {{"id", "probe-user"},
                            {"email", "hanako@example.com"},
                            {"name", "山田 花子"},
                            {"picture", nullptr},
                            {"verified_email", true},
                            {"locale", "ja"}}}};
            }>);
}

// Two categories and a month of records, so that the window shows the home and history pages as
// they look in use. Times are Tokyo times from 09:00 to 20:00, which fall on the same calendar
// day in every zone from UTC to UTC+9.
void add_month_of_records(CommandTable& table) {
  table.add("get_access_token", answer<[] { return Json("probe.access.token"); }>);
  static const Json kWork = {{"id", 1},        {"name", "仕事"}, {"category_type", "duration"}, {"color", "#34c759"},
                             {"unit", "時間"}, {"sort_order", 1}};
  static const Json kReading = {
      {"id", 2},          {"name", "読書"}, {"category_type", "one_shot"}, {"color", "#007aff"},
      {"unit", "ページ"}, {"sort_order", 2}};
  table.add("get_categories", answer<[] {
              return Json{{"success", true},
                          {"category", nullptr},
                          {"categories", Json::array({kWork, kReading})},
                          {"message", nullptr},
                          {"error", nullptr}};
            }>);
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
    if (!asked.ok() || asked > today.year() / today.month())
      co_return Json{{"success", true}, {"records", Json::array()}};
    const unsigned last = asked == today.year() / today.month()
                              ? static_cast<unsigned>(today.day())
                              : static_cast<unsigned>((asked / std::chrono::last).day());
    Json records = Json::array();
    std::int64_t id = 1;
    auto add = [&](unsigned day, std::string_view time, std::string_view action, const Json& category,
                   std::optional<double> value) {
      const auto date = fmt::format("{:04}-{:02}-{:02}", *year, *month, day);
      const auto datetime = fmt::format("{}T{}:00+09:00", date, time);
      Json record = {{"id", id++},
                     {"action", action},
                     {"date", date},
                     {"memo", ""},
                     {"category_id", category["id"]},
                     {"category_name", category["name"]},
                     {"category_type", category["category_type"]},
                     {"unit", category["unit"]},
                     {"category_color", category["color"]},
                     {"datetime", datetime},
                     {"created_at", datetime},
                     {"updated_at", datetime}};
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

// Real bodies of the application's table: a lock-out check, which touches neither file nor
// network, and the work status, which without a server answers its default.
void add_real_commands(CommandTable& table) {
  auto real = veltrin_lib::build_command_table().value();
  for (const char* name : {"check_security_lockout", "get_work_status"}) table.add(name, *real->find(name));
}

// A loopback port that refuses every connection: bound, never listening, held until exit.
int refusing_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 9;
  }
  return ntohs(address.sin_port);
}

// The record API on a refusing loopback port, and a token store of the probe's own holding a
// product token, so that the record commands reach the network step and find no server.
void without_a_server() {
  std::error_code error;
  auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "probe-data";
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  setenv("RECORD_API_URL", fmt::format("https://127.0.0.1:{}/prod", refusing_port()).c_str(), 1);
  (void)veltrin_lib::shared::secure_storage::SecureStorage::open().set_string("api_jwt_token", "probe.jwt.token");
}

}  // namespace

int main() {
  without_a_server();
  auto table = probe_table();
  add_real_commands(*table);
  add_session(*table);
  add_month_of_records(*table);
  veltrin_lib::startup::run_with(veltrin_lib::startup::RunOptions{std::move(table), false, {}});
}
