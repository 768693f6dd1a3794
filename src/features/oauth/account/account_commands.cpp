// Command bodies of the profile and account calls.
// Every awaited call is made in a statement of its own: g++ 12 destroys a defaulted argument of a
// call written inside a co_await expression twice.
#include <boost/asio/awaitable.hpp>

#include "features/oauth/account/account.hpp"
#include "shared/dispatcher.hpp"

namespace veltrin_lib::features::oauth::account {
namespace {
namespace asio = boost::asio;
using namespace shared::ipc;

asio::awaitable<Reply> fetch_user_profile_body(Args args, CommandContext) {
  auto token = args.text("accessToken");
  if (!token) co_return std::unexpected(token.error());
  auto pending = fetch_google_user_info(std::move(*token));
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> get_and_save_user_profile_body(Args, CommandContext context) {
  auto pending = get_and_save_user_profile(context.http);
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> logout_body(Args, CommandContext context) {
  auto pending = logout(context.http);
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> get_user_profile_body(Args, CommandContext) { co_return to_reply(get_user_profile()); }

asio::awaitable<Reply> save_user_to_database_body(Args args, CommandContext context) {
  auto user = args.object<shared::UserProfile>("user", {"id", "email", "name", "picture", "verified_email", "locale"},
                                               &shared::read_user_profile);
  if (!user) co_return std::unexpected(user.error());
  auto pending = send_user_to_api(context.http, std::move(*user));
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> get_user_from_database_body(Args args, CommandContext context) {
  auto user_id = args.text("userId");
  if (!user_id) co_return std::unexpected(user_id.error());
  auto pending = get_user_from_database(context.http, std::move(*user_id));
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> log_login_event_body(Args args, CommandContext context) {
  auto user_id = args.text("userId");
  if (!user_id) co_return std::unexpected(user_id.error());
  auto event_type = args.text("eventType");
  if (!event_type) co_return std::unexpected(event_type.error());
  auto pending = send_login_event(context.http, std::move(*user_id), std::move(*event_type));
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> sync_with_api_server_body(Args, CommandContext context) {
  auto pending = sync_with_api_server(context.http);
  co_return to_reply(co_await std::move(pending));
}

asio::awaitable<Reply> check_api_server_connectivity_body(Args, CommandContext context) {
  auto pending = check_api_server_connectivity(context.http);
  co_return to_reply(co_await std::move(pending));
}

}  // namespace

void register_commands(shared::ipc::CommandTable& table) {
  table.add("fetch_user_profile", fetch_user_profile_body);
  table.add("get_and_save_user_profile", get_and_save_user_profile_body);
  table.add("logout", logout_body);
  table.add("get_user_profile", get_user_profile_body);
  table.add("save_user_to_database", save_user_to_database_body);
  table.add("get_user_from_database", get_user_from_database_body);
  table.add("log_login_event", log_login_event_body);
  table.add("sync_with_api_server", sync_with_api_server_body);
  table.add("check_api_server_connectivity", check_api_server_connectivity_body);
}

}  // namespace veltrin_lib::features::oauth::account
