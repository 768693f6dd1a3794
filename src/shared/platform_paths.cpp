/*
 * Finds the per-user application-data folder. On macOS this is Library/Application Support under
 * the home folder. Elsewhere it is XDG_DATA_HOME when that is absolute, otherwise .local/share
 * under the home folder. The home folder is HOME when it is set and not empty, otherwise the user
 * database entry, which tests can replace.
 */
#include "shared/platform_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "shared/environment.hpp"

namespace veltrin_lib::shared::platform {
namespace {
std::mutex override_mutex;
// The outer optional tells whether tests set an override; the inner one is the home folder it
// reports, where none means no home.
std::optional<std::optional<std::string>> database_home_override;

std::optional<std::string> user_database_home() {
  {
    std::lock_guard lock(override_mutex);
    if (database_home_override) return *database_home_override;
  }
  // Holds the entry's strings. If the entry needs more than this, the call fails and no home
  // results.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

// $HOME when set and not empty, else the home folder of the user database.
std::optional<std::string> home_dir() {
  if (auto home = environment::get("HOME"); home && !home->empty()) return home;
  return user_database_home();
}
}  // namespace

namespace testing {
// Passing nullopt removes the override, and the real user database is used again.
void set_user_database_home(std::optional<std::optional<std::string>> home) {
  std::lock_guard lock(override_mutex);
  database_home_override = std::move(home);
}
}  // namespace testing

std::optional<std::filesystem::path> app_support_dir() {
#ifdef __APPLE__
  auto home = home_dir();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / "Library" / "Application Support";
#else
  // Relative values are ignored, as the XDG rules say.
  if (auto data = environment::get("XDG_DATA_HOME"); data && !data->empty() && (*data)[0] == '/') {
    return std::filesystem::path(*data);
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "share";
#endif
}

}  // namespace veltrin_lib::shared::platform
