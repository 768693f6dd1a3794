#pragma once
#include <filesystem>
#include <optional>

namespace veltrin_lib::shared::platform {

// The per-user application-support folder: $XDG_DATA_HOME, else $HOME/.local/share (on macOS
// $HOME/Library/Application Support). None when no home folder is known.
std::optional<std::filesystem::path> app_support_dir();

}  // namespace veltrin_lib::shared::platform
