#pragma once
// The profile and account calls: Google's People API, the stored profile, logout, and the
// user, event and sync calls to the product's authentication API.
#include "shared/dispatcher.hpp"

namespace veltrin_lib::features::oauth {

// Adds the lock-out, connectivity, profile and account commands to the table.
void register_account_commands(shared::ipc::CommandTable& table);

}  // namespace veltrin_lib::features::oauth
