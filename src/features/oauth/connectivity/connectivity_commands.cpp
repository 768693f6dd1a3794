// Command bodies of the connectivity probes and the offline mode.
// Every awaited call is made in a statement of its own: g++ 12 destroys a defaulted argument of a
// call written inside a co_await expression twice.
#include <boost/asio/awaitable.hpp>

#include "features/oauth/connectivity/connectivity.hpp"
#include "shared/dispatcher.hpp"

namespace veltrin_lib::features::oauth::connectivity {
namespace {
namespace asio = boost::asio;
using namespace shared::ipc;

asio::awaitable<Reply> check_network_connectivity_body(Args, CommandContext) {
  auto pending = check_network_connectivity();
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> handle_network_error_body(Args args, CommandContext) {
  auto details = args.text("errorDetails");
  if (!details) co_return std::unexpected(details.error());
  auto operation = args.text("operation");
  if (!operation) co_return std::unexpected(operation.error());
  co_return Json(handle_network_error(std::move(*details), std::move(*operation)));
}

asio::awaitable<Reply> switch_to_offline_mode_body(Args args, CommandContext) {
  auto reason = args.text("reason");
  if (!reason) co_return std::unexpected(reason.error());
  co_return to_reply(switch_to_offline_mode(std::move(*reason)));
}

asio::awaitable<Reply> switch_to_online_mode_body(Args, CommandContext) {
  auto pending = switch_to_online_mode();
  co_return to_reply(co_await std::move(pending));
}

}  // namespace

void register_commands(shared::ipc::CommandTable& table) {
  table.add("check_network_connectivity", check_network_connectivity_body);
  table.add("handle_network_error", handle_network_error_body);
  table.add("switch_to_offline_mode", switch_to_offline_mode_body);
  table.add("switch_to_online_mode", switch_to_online_mode_body);
}

}  // namespace veltrin_lib::features::oauth::connectivity
