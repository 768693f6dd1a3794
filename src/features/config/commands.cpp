/*
 * Implements the two settings commands on top of the config service and registers them with the
 * command table. get_user_config turns a service failure into a rejection carrying user_message's
 * text, and a missing settings file into a successful response with no config. set_user_config
 * logs and saves. register_commands adds the first with no arguments and the second with a
 * UserConfig read from the "config" argument.
 */
#include "features/config/commands.hpp"

#include "shared/command_body.hpp"
#include "shared/debug_form.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"

namespace veltrin_lib::features::config::commands {
using shared::json_records::writer::write_members;
namespace logging = shared::logging;
using shared::Json;

namespace {
constexpr const char* kTarget = "veltrin_lib::features::config::commands";
}

void to_json(Json& j, const ConfigResponse& response) { write_members(j, response); }

void to_json(Json& j, const ConfigResult& result) { write_members(j, result); }

std::expected<ConfigResponse, std::string> get_user_config() {
  logging::info(kTarget, "get_user_config: 設定取得開始");
  auto loaded = service::load_user_config();
  if (!loaded) {
    // The same text is both logged and returned, so the page sees exactly what the error line
    // shows.
    auto text = user_message(loaded.error());
    logging::error(kTarget, "get_user_config: エラー発生 - {}", text);
    return std::unexpected(std::move(text));
  }
  // An absent file is not an error: success stays true and config is empty, so the page can tell
  // "no settings yet" apart from a failure.
  if (!*loaded) {
    logging::info(kTarget, "get_user_config: 設定が見つかりません");
    return ConfigResponse{true, "設定が見つかりません", std::nullopt};
  }
  logging::info(kTarget, "get_user_config: 設定取得成功");
  // debug_form shows turso_auth_token only through its mask.
  logging::debug(kTarget, "get_user_config: config = {}",
                 shared::debug_form::deferred([&] { return debug_form(**loaded); }));
  return ConfigResponse{true, "設定を取得しました", std::move(*loaded)};
}

std::expected<ConfigResult, std::string> set_user_config(const UserConfig& config) {
  logging::info(kTarget, "set_user_config: 設定保存開始");
  logging::debug(kTarget, "set_user_config: config = {}",
                 shared::debug_form::deferred([&] { return debug_form(config); }));
  if (auto saved = service::save_user_config(config); !saved) {
    auto text = user_message(saved.error());
    logging::error(kTarget, "set_user_config: 保存エラー - {}", text);
    return std::unexpected(std::move(text));
  }
  logging::info(kTarget, "set_user_config: 設定保存成功");
  return ConfigResult{true, "設定を保存しました"};
}

}  // namespace veltrin_lib::features::config::commands

namespace veltrin_lib::features::config {
namespace {

std::expected<UserConfig, std::string> config_argument(const shared::ipc::Args& args) {
  // read_user_config is wrapped in a std::function so that it matches the reader parameter of
  // args.object.
  const std::function<std::expected<UserConfig, std::string>(const shared::Json&)> reader = read_user_config;
  return args.object<UserConfig>(
      "config", {"user_id", "user_name", "turso_database_url", "turso_auth_token", "auto_sync"}, reader);
}

}  // namespace

void register_commands(shared::ipc::CommandTable& table) {
  using namespace shared::ipc;
  table.add("get_user_config", answer<commands::get_user_config>);
  table.add("set_user_config", with_args<config_argument, commands::set_user_config>);
}

}  // namespace veltrin_lib::features::config
