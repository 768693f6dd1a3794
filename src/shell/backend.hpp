#pragma once
// What each platform's shell provides; one implementation is linked in. It also defines
// route_platform_logs and command_line_arguments of shell.hpp.
#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace veltrin_lib::shell::backend {

std::expected<void, std::string> run(Builder::Spec spec, WindowSpec app);

}  // namespace veltrin_lib::shell::backend
