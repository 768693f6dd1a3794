// Command bodies of the lock-out, connectivity and account calls.
// Every awaited call is made in a statement of its own: g++ 12 destroys a defaulted argument of a
// call written inside a co_await expression twice.
#include <boost/asio/awaitable.hpp>

#include "features/oauth/account/account.hpp"
#include "features/oauth/connectivity/connectivity.hpp"
#include "features/oauth/lockout/security.hpp"
#include "shared/dispatcher.hpp"

namespace veltrin_lib::features::oauth {
namespace {
namespace asio = boost::asio;
using shared::Json;
using shared::ipc::Args;
using shared::ipc::CommandContext;
using shared::ipc::Reply;
using shared::ipc::to_reply;

asio::awaitable<Reply> record_auth_failure(Args args, CommandContext) {
  auto error_type = args.text("errorType");
  if (!error_type) co_return std::unexpected(error_type.error());
  co_return Json(security::process_auth_failures().record_failure(*error_type));
}

asio::awaitable<Reply> check_security_lockout(Args, CommandContext) {
  co_return Json(security::process_auth_failures().check_lockout());
}

asio::awaitable<Reply> reset_auth_failure_count(Args, CommandContext) {
  security::process_auth_failures().reset();
  co_return Json(nullptr);
}

asio::awaitable<Reply> handle_auth_error(Args args, CommandContext) {
  auto error_type = args.text("errorType");
  if (!error_type) co_return std::unexpected(error_type.error());
  auto details = args.text("errorDetails");
  if (!details) co_return std::unexpected(details.error());
  auto status = args.optional_u16("statusCode");
  if (!status) co_return std::unexpected(status.error());
  co_return Json(security::handle_auth_error(*error_type, *details, *status));
}

asio::awaitable<Reply> verify_no_database_credentials(Args, CommandContext) {
  co_return Json(security::verify_no_database_credentials());
}

asio::awaitable<Reply> check_network_connectivity(Args, CommandContext) {
  auto pending = connectivity::check_network_connectivity();
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> handle_network_error(Args args, CommandContext) {
  auto details = args.text("errorDetails");
  if (!details) co_return std::unexpected(details.error());
  auto operation = args.text("operation");
  if (!operation) co_return std::unexpected(operation.error());
  co_return Json(connectivity::handle_network_error(std::move(*details), std::move(*operation)));
}

asio::awaitable<Reply> switch_to_offline_mode(Args args, CommandContext) {
  auto reason = args.text("reason");
  if (!reason) co_return std::unexpected(reason.error());
  co_return to_reply(connectivity::switch_to_offline_mode(std::move(*reason)));
}

asio::awaitable<Reply> switch_to_online_mode(Args, CommandContext) {
  auto pending = connectivity::switch_to_online_mode();
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> fetch_user_profile(Args args, CommandContext) {
  auto token = args.text("accessToken");
  if (!token) co_return std::unexpected(token.error());
  auto pending = account::fetch_google_user_info(std::move(*token));
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> get_and_save_user_profile(Args, CommandContext context) {
  auto pending = account::get_and_save_user_profile(context.http);
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> logout(Args, CommandContext context) {
  auto pending = account::logout(context.http);
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> get_user_profile(Args, CommandContext) {
  co_return to_reply(account::get_user_profile());
}

asio::awaitable<Reply> save_user_to_database(Args args, CommandContext context) {
  auto user = args.object<shared::UserProfile>("user", {"id", "email", "name", "picture", "verified_email", "locale"},
                                               &shared::read_user_profile);
  if (!user) co_return std::unexpected(user.error());
  auto pending = account::send_user_to_api(context.http, std::move(*user));
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> get_user_from_database(Args args, CommandContext context) {
  auto user_id = args.text("userId");
  if (!user_id) co_return std::unexpected(user_id.error());
  auto pending = account::get_user_from_database(context.http, std::move(*user_id));
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> log_login_event(Args args, CommandContext context) {
  auto user_id = args.text("userId");
  if (!user_id) co_return std::unexpected(user_id.error());
  auto event_type = args.text("eventType");
  if (!event_type) co_return std::unexpected(event_type.error());
  auto pending = account::send_login_event(context.http, std::move(*user_id), std::move(*event_type));
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> sync_with_api_server(Args, CommandContext context) {
  auto pending = account::sync_with_api_server(context.http);
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> check_api_server_connectivity(Args, CommandContext context) {
  auto pending = account::check_api_server_connectivity(context.http);
  co_return to_reply(co_await std::move(pending));
}

}  // namespace

void register_account_commands(shared::ipc::CommandTable& table) {
  table.add("fetch_user_profile", fetch_user_profile);
  table.add("get_and_save_user_profile", get_and_save_user_profile);
  table.add("logout", logout);
  table.add("get_user_profile", get_user_profile);
  table.add("save_user_to_database", save_user_to_database);
  table.add("get_user_from_database", get_user_from_database);
  table.add("log_login_event", log_login_event);
  table.add("sync_with_api_server", sync_with_api_server);
  table.add("check_api_server_connectivity", check_api_server_connectivity);
  table.add("verify_no_database_credentials", verify_no_database_credentials);
  table.add("handle_auth_error", handle_auth_error);
  table.add("record_auth_failure", record_auth_failure);
  table.add("reset_auth_failure_count", reset_auth_failure_count);
  table.add("check_security_lockout", check_security_lockout);
  table.add("check_network_connectivity", check_network_connectivity);
  table.add("handle_network_error", handle_network_error);
  table.add("switch_to_offline_mode", switch_to_offline_mode);
  table.add("switch_to_online_mode", switch_to_online_mode);
}

}  // namespace veltrin_lib::features::oauth
