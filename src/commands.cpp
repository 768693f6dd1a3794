/*
 * Builds a command table from the config, record and category features and the oauth session and
 * account commands, returned as a shared pointer to const.
 */
#include "commands.hpp"

#include "features/category/commands.hpp"
#include "features/config/commands.hpp"
#include "features/oauth/account.hpp"
#include "features/oauth/session.hpp"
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
  // Nothing here checks the table before it is returned.
  return table;
}

}  // namespace veltrin_lib
