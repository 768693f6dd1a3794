#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace veltrin_lib::shared::platform {

// The per-user application-support folder: $XDG_DATA_HOME, else <home>/.local/share (on macOS
// <home>/Library/Application Support), the home being $HOME when set and not empty, else the
// user database's. None when no home folder is known.
std::optional<std::filesystem::path> app_support_dir();

namespace testing {
// Replaces the user database's answer for the home folder (none: no home); an empty outer
// optional restores the real lookup.
void set_user_database_home(std::optional<std::optional<std::string>> home);
}  // namespace testing

}  // namespace veltrin_lib::shared::platform
