/*
 * Builds the one command table the application dispatches from. Each feature registers its command
 * bodies into a shared table in a fixed order: config, record, category, then the five oauth
 * groups. The table is checked once all of them are in, and a failed check returns its error text
 * in place of the table.
 */
#include "app/commands.hpp"

#include "features/category/commands.hpp"
#include "features/config/commands.hpp"
#include "features/oauth/account/account.hpp"
#include "features/oauth/connectivity/connectivity.hpp"
#include "features/oauth/lockout/security.hpp"
#include "features/oauth/session/session.hpp"
#include "features/oauth/signin/signin.hpp"
#include "features/record/commands.hpp"

namespace veltrin_lib {

std::expected<std::shared_ptr<const shared::ipc::CommandTable>, std::string> build_command_table() {
  auto table = std::make_shared<shared::ipc::CommandTable>();
  features::config::register_commands(*table);
  features::record::register_commands(*table);
  features::category::register_commands(*table);
  features::oauth::session::register_commands(*table);
  features::oauth::account::register_commands(*table);
  features::oauth::security::register_commands(*table);
  features::oauth::connectivity::register_commands(*table);
  features::oauth::signin::register_commands(*table);
  // The check runs only after every feature has registered, so a name clash between two features
  // is caught as well.
  if (auto complete = table->check(); !complete) return std::unexpected(complete.error());
  return table;
}

}  // namespace veltrin_lib
