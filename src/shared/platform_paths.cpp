#include "shared/platform_paths.hpp"

#include "shared/environment.hpp"

namespace veltrin_lib::shared::platform {

std::optional<std::filesystem::path> app_support_dir() {
#ifdef __APPLE__
  auto home = environment::get("HOME");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home) / "Library" / "Application Support";
#else
  // Relative values are ignored, as the XDG rules say.
  if (auto data = environment::get("XDG_DATA_HOME"); data && !data->empty() && (*data)[0] == '/') {
    return std::filesystem::path(*data);
  }
  auto home = environment::get("HOME");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "share";
#endif
}

}  // namespace veltrin_lib::shared::platform
