/*
 * Declares the reply shapes of the two settings commands, their JSON writers, the command
 * functions and the registration hook.
 */
#pragma once
// The settings commands of the page: get_user_config and set_user_config.
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include <boost/describe/class.hpp>

#include "features/config/service.hpp"
#include "shared/dispatcher.hpp"

namespace veltrin_lib::features::config::commands {

// Reply of get_user_config: config is left empty when no settings file exists, while success stays
// true.
struct ConfigResponse {
  bool success = true;
  std::string message;
  std::optional<UserConfig> config;
};
BOOST_DESCRIBE_STRUCT(ConfigResponse, (), (success, message, config))
void to_json(shared::Json& j, const ConfigResponse& response);

// Reply of set_user_config: a failure comes back as the expected's error string, so the shown code
// returns this only with success true.
struct ConfigResult {
  bool success = true;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(ConfigResult, (), (success, message))
void to_json(shared::Json& j, const ConfigResult& result);

std::expected<ConfigResponse, std::string> get_user_config();
std::expected<ConfigResult, std::string> set_user_config(const UserConfig& config);

}  // namespace veltrin_lib::features::config::commands

namespace veltrin_lib::features::config {
// Adds get_user_config and set_user_config.
void register_commands(shared::ipc::CommandTable& table);
}  // namespace veltrin_lib::features::config
