#include "shared/dispatcher.hpp"

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

namespace veltrin_lib::shared::ipc {
namespace asio = boost::asio;

const std::array<std::string_view, 46> kCommandNames = {
    "get_user_config",
    "set_user_config",
    "get_categories",
    "create_category",
    "update_category",
    "delete_category",
    "record",
    "get_work_status",
    "get_record_history",
    "update_record",
    "delete_record",
    "start_google_login_via_api",
    "handle_google_callback_via_api",
    "fetch_user_profile",
    "get_and_save_user_profile",
    "get_login_status",
    "get_login_status_detailed",
    "get_access_token",
    "logout",
    "refresh_token",
    "auto_refresh_token",
    "check_token_expiry",
    "handle_token_refresh_failure",
    "refresh_jwt_with_google_token",
    "auto_refresh_jwt_if_needed",
    "get_user_profile",
    "set_oauth_config",
    "get_oauth_config",
    "validate_oauth_config",
    "check_api_config_availability",
    "get_config_details",
    "save_user_to_database",
    "get_user_from_database",
    "log_login_event",
    "sync_with_api_server",
    "check_api_server_connectivity",
    "verify_no_database_credentials",
    "handle_auth_error",
    "record_auth_failure",
    "reset_auth_failure_count",
    "check_security_lockout",
    "check_network_connectivity",
    "handle_network_error",
    "switch_to_offline_mode",
    "switch_to_online_mode",
    "restore_session",
};

void CommandTable::add(std::string_view name, Body body) {
  for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
    if (kCommandNames[i] == name) {
      bodies_[i] = std::move(body);
      return;
    }
  }
  throw std::logic_error(fmt::format("unknown command name {}", name));
}

const Body* CommandTable::find(std::string_view name) const {
  for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
    if (kCommandNames[i] == name) return bodies_[i] ? &bodies_[i] : nullptr;
  }
  return nullptr;
}

std::size_t CommandTable::size() const {
  std::size_t n = 0;
  for (const auto& b : bodies_) n += b ? 1 : 0;
  return n;
}

Dispatcher::Dispatcher(asio::any_io_executor runtime, std::shared_ptr<const CommandTable> table,
                       CommandContext context)
    : runtime_(std::move(runtime)), table_(std::move(table)), context_(std::move(context)) {}

namespace {
asio::awaitable<void> command_task(std::shared_ptr<const CommandTable> table, const Body* body,
                                   std::string command, Payload payload, CommandContext context,
                                   std::function<void(Reply)> reply) {
  Reply answer;
  try {
    answer = co_await (*body)(Args(command, payload), std::move(context));
  } catch (const std::exception& e) {
    // A body must not throw; if one does, the page still gets an answer.
    answer = std::unexpected(fmt::format("command {} failed: {}", command, e.what()));
  }
  reply(std::move(answer));
  (void)table;
}
}  // namespace

bool Dispatcher::invoke(std::string_view command, Payload payload, std::function<void(Reply)> reply) const {
  const Body* body = table_->find(command);
  if (body == nullptr) return false;
  asio::co_spawn(runtime_,
                 command_task(table_, body, std::string(command), std::move(payload), context_,
                              std::move(reply)),
                 asio::detached);
  return true;
}

}  // namespace veltrin_lib::shared::ipc
