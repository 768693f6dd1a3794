/*
 * Looks up embedded page assets by path with a binary search over the sorted table, decides
 * whether the page may call a shell command from a given window and origin, and counts the
 * commands the permission table grants.
 */
#include "shell/window_spec.hpp"

#include <algorithm>

namespace veltrin_lib::shell {

const AssetEntry* EmbeddedAssetTable::find(std::string_view path) const {
  // Keys are written with one leading "/"; a request may carry none or several.
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // The search compares each key with its first character dropped against the stripped request, so
  // "/index.html" compares as "index.html"; this keeps the byte order of the full paths because
  // every key starts with the same "/".
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& entry, std::string_view key) { return entry.path.substr(1) < key; });
  if (it == entries_.end() || it->path.substr(1) != path) return nullptr;
  return &*it;
}

bool PermissionTable::allows(std::string_view group, std::string_view command, std::string_view window,
                             bool local_origin) const {
  if (local_origin_only && !local_origin) return false;
  if (std::find(windows.begin(), windows.end(), window) == windows.end()) return false;
  // Only the first group whose name matches is consulted: a match returns at once, so a command
  // missing from that group is refused.
  for (const auto& g : granted) {
    if (g.name != group) continue;
    return std::find(g.commands.begin(), g.commands.end(), command) != g.commands.end();
  }
  return false;
}

std::size_t PermissionTable::command_count() const {
  std::size_t n = 0;
  for (const auto& g : granted) n += g.commands.size();
  return n;
}

}  // namespace veltrin_lib::shell
