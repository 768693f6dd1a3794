// The page's entry points for the sign-in settings and the session.
#include "features/oauth/session/config.hpp"
#include "features/oauth/session/session.hpp"
#include "shared/dispatcher.hpp"

namespace veltrin_lib::features::oauth::session {
namespace {

namespace asio = boost::asio;
using shared::Json;
using shared::ipc::Args;
using shared::ipc::CommandContext;
using shared::ipc::Reply;
using shared::ipc::to_reply;

std::expected<OAuthConfig, std::string> config_argument(const Args& args) {
  const std::function<std::expected<OAuthConfig, std::string>(const Json&)> reader = read_oauth_config;
  return args.object<OAuthConfig>(
      "config", {"client_id", "auth_url", "token_url", "api_base_url", "scopes", "test_mode"}, reader);
}

asio::awaitable<Reply> set_oauth_config_body(Args args, CommandContext) {
  auto config = config_argument(args);
  if (!config) co_return std::unexpected(config.error());
  co_return to_reply(set_oauth_config(*config));
}

asio::awaitable<Reply> get_oauth_config_body(Args, CommandContext) { co_return to_reply(get_oauth_config()); }

asio::awaitable<Reply> validate_oauth_config_body(Args args, CommandContext) {
  auto config = config_argument(args);
  if (!config) co_return std::unexpected(config.error());
  co_return to_reply(validate_oauth_config(*config));
}

asio::awaitable<Reply> check_api_config_availability_body(Args, CommandContext) {
  co_return to_reply(co_await check_api_config_availability());
}

asio::awaitable<Reply> get_config_details_body(Args, CommandContext) {
  co_return to_reply(co_await get_config_details());
}

asio::awaitable<Reply> get_login_status_body(Args, CommandContext) { co_return to_reply(get_login_status()); }

asio::awaitable<Reply> get_access_token_body(Args, CommandContext) { co_return to_reply(get_access_token()); }

asio::awaitable<Reply> refresh_jwt_with_google_token_body(Args, CommandContext context) {
  co_return to_reply(co_await refresh_jwt_with_google_token(context.http));
}

asio::awaitable<Reply> auto_refresh_jwt_if_needed_body(Args, CommandContext context) {
  co_return to_reply(co_await auto_refresh_jwt_if_needed(context.http));
}

asio::awaitable<Reply> restore_session_body(Args, CommandContext context) {
  co_return to_reply(co_await restore_session(context.http));
}

}  // namespace

void register_commands(shared::ipc::CommandTable& table) {
  table.add("get_login_status", get_login_status_body);
  table.add("get_access_token", get_access_token_body);
  table.add("refresh_jwt_with_google_token", refresh_jwt_with_google_token_body);
  table.add("auto_refresh_jwt_if_needed", auto_refresh_jwt_if_needed_body);
  table.add("set_oauth_config", set_oauth_config_body);
  table.add("get_oauth_config", get_oauth_config_body);
  table.add("validate_oauth_config", validate_oauth_config_body);
  table.add("check_api_config_availability", check_api_config_availability_body);
  table.add("get_config_details", get_config_details_body);
  table.add("restore_session", restore_session_body);
}

}  // namespace veltrin_lib::features::oauth::session
