/*
 * Keeps a process-wide map of names to values, or to an explicit unset marker, behind one mutex.
 * get consults it before falling back to getenv; set and unset write only the map.
 */
#include "shared/environment.hpp"

#include <cstdlib>
#include <map>
#include <mutex>

namespace veltrin_lib::shared::environment {
namespace {
struct Overlay {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> values;  // none: unset
};
Overlay& overlay() {
  static Overlay o;
  return o;
}
}  // namespace

std::optional<std::string> get(std::string_view name) {
  auto& o = overlay();
  std::lock_guard lock(o.mutex);
  // An entry holding none hides the process variable, so get returns none even when getenv has a
  // value.
  if (auto it = o.values.find(name); it != o.values.end()) return it->second;
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set(std::string_view name, std::string value) {
  auto& o = overlay();
  std::lock_guard lock(o.mutex);
  o.values[std::string(name)] = std::move(value);
}

void unset(std::string_view name) {
  auto& o = overlay();
  std::lock_guard lock(o.mutex);
  o.values[std::string(name)] = std::nullopt;
}

}  // namespace veltrin_lib::shared::environment
