// The page's entry points for the sign-in and the Google token set.
// Every awaited call is made in a statement of its own: g++ 12 destroys a defaulted argument of a
// call written inside a co_await expression twice.
#include "features/oauth/session/token_manager.hpp"
#include "features/oauth/signin/signin.hpp"
#include "shared/dispatcher.hpp"

namespace veltrin_lib::features::oauth::signin {
namespace {

namespace asio = boost::asio;
using shared::Json;
using shared::ipc::Args;
using shared::ipc::CommandContext;
using shared::ipc::Reply;
using shared::ipc::to_reply;

asio::awaitable<Reply> start_login_body(Args, CommandContext context) {
  auto starting = start_google_login_via_api(context.app, context.http);
  co_return to_reply(co_await std::move(starting));
}

asio::awaitable<Reply> google_callback_body(Args args, CommandContext context) {
  auto code = args.text("code");
  if (!code) co_return std::unexpected(std::move(code.error()));
  auto state = args.text("state");
  if (!state) co_return std::unexpected(std::move(state.error()));
  auto completing = handle_google_callback_via_api(context.app, context.http, std::move(*code), std::move(*state));
  co_return to_reply(co_await std::move(completing));
}

asio::awaitable<Reply> check_token_expiry_body(Args, CommandContext) { co_return to_reply(check_token_expiry()); }

asio::awaitable<Reply> login_status_detailed_body(Args, CommandContext) {
  co_return to_reply(get_login_status_detailed());
}

asio::awaitable<Reply> refresh_token_body(Args, CommandContext) {
  auto renewing = refresh_token();
  co_return to_reply(co_await std::move(renewing));
}

asio::awaitable<Reply> auto_refresh_token_body(Args, CommandContext) {
  auto renewing = auto_refresh_token();
  co_return to_reply(co_await std::move(renewing));
}

asio::awaitable<Reply> refresh_failure_body(Args args, CommandContext) {
  auto message = args.text("errorMessage");
  if (!message) co_return std::unexpected(std::move(message.error()));
  co_return to_reply(handle_token_refresh_failure(*message));
}

}  // namespace

void register_commands(shared::ipc::CommandTable& table) {
  table.add("start_google_login_via_api", start_login_body);
  table.add("handle_google_callback_via_api", google_callback_body);
  table.add("get_login_status_detailed", login_status_detailed_body);
  table.add("refresh_token", refresh_token_body);
  table.add("auto_refresh_token", auto_refresh_token_body);
  table.add("check_token_expiry", check_token_expiry_body);
  table.add("handle_token_refresh_failure", refresh_failure_body);
}

}  // namespace veltrin_lib::features::oauth::signin
