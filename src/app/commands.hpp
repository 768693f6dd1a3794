#pragma once
#include <expected>
#include <memory>
#include <string>

#include "shared/dispatcher.hpp"

namespace veltrin_lib {
// Every command body the application has, keyed by name. Fails when a feature added a name
// twice or an empty one.
std::expected<std::shared_ptr<const shared::ipc::CommandTable>, std::string> build_command_table();
}  // namespace veltrin_lib
