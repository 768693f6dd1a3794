// Command bodies of the lock-out and the authentication-error advice.
#include "features/oauth/lockout/security.hpp"
#include "shared/command_body.hpp"

namespace veltrin_lib::features::oauth::security {

void register_commands(shared::ipc::CommandTable& table) {
  using namespace shared::ipc;
  table.add("verify_no_database_credentials", answer<[] { return verify_no_database_credentials(); }>);
  table.add("handle_auth_error",
            with_args<in_order<text_arg<"errorType">, text_arg<"errorDetails">, optional_u16_arg<"statusCode">>,
                      handle_auth_error>);
  table.add("record_auth_failure", with_args<text_arg<"errorType">, [](const std::string& error_type) {
              return process_auth_failures().record_failure(error_type);
            }>);
  table.add("reset_auth_failure_count", answer<[] { process_auth_failures().reset(); }>);
  table.add("check_security_lockout", answer<[] { return process_auth_failures().check_lockout(); }>);
}

}  // namespace veltrin_lib::features::oauth::security
