#include "app/commands.hpp"

#include "features/category/commands.hpp"
#include "features/config/commands.hpp"
#include "features/oauth/account/account.hpp"
#include "features/oauth/session/session.hpp"
#include "features/oauth/signin/signin.hpp"
#include "features/record/commands.hpp"

namespace veltrin_lib {

std::shared_ptr<const shared::ipc::CommandTable> build_command_table() {
  auto table = std::make_shared<shared::ipc::CommandTable>();
  // Each feature adds its bodies here.
  features::config::register_commands(*table);
  features::record::register_commands(*table);
  features::category::register_commands(*table);
  features::oauth::register_session_commands(*table);
  features::oauth::register_account_commands(*table);
  features::oauth::register_signin_commands(*table);
  return table;
}

}  // namespace veltrin_lib
