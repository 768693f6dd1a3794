// Command bodies of the lock-out and the authentication-error advice.
#include <boost/asio/awaitable.hpp>

#include "features/oauth/lockout/security.hpp"
#include "shared/dispatcher.hpp"

namespace veltrin_lib::features::oauth::security {
namespace {
namespace asio = boost::asio;
using namespace shared::ipc;

asio::awaitable<Reply> record_auth_failure_body(Args args, CommandContext) {
  auto error_type = args.text("errorType");
  if (!error_type) co_return std::unexpected(error_type.error());
  co_return Json(process_auth_failures().record_failure(*error_type));
}

asio::awaitable<Reply> check_security_lockout_body(Args, CommandContext) {
  co_return Json(process_auth_failures().check_lockout());
}

asio::awaitable<Reply> reset_auth_failure_count_body(Args, CommandContext) {
  process_auth_failures().reset();
  co_return Json(nullptr);
}

asio::awaitable<Reply> handle_auth_error_body(Args args, CommandContext) {
  auto error_type = args.text("errorType");
  if (!error_type) co_return std::unexpected(error_type.error());
  auto details = args.text("errorDetails");
  if (!details) co_return std::unexpected(details.error());
  auto status = args.optional_u16("statusCode");
  if (!status) co_return std::unexpected(status.error());
  co_return Json(handle_auth_error(*error_type, *details, *status));
}

asio::awaitable<Reply> verify_no_database_credentials_body(Args, CommandContext) {
  co_return Json(verify_no_database_credentials());
}

}  // namespace

void register_commands(shared::ipc::CommandTable& table) {
  table.add("verify_no_database_credentials", verify_no_database_credentials_body);
  table.add("handle_auth_error", handle_auth_error_body);
  table.add("record_auth_failure", record_auth_failure_body);
  table.add("reset_auth_failure_count", reset_auth_failure_count_body);
  table.add("check_security_lockout", check_security_lockout_body);
}

}  // namespace veltrin_lib::features::oauth::security
