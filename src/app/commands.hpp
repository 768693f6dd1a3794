#pragma once
#include <memory>

#include "shared/dispatcher.hpp"

namespace veltrin_lib {
// Every command body the application has, keyed by name.
std::shared_ptr<const shared::ipc::CommandTable> build_command_table();
}
