/*
 * Runs the shell's own "plugin:<group>|<name>" commands. The name is split at the first bar, the
 * group must be a core group or a registered plugin, and the permission table must allow the call
 * for the calling window and origin. Only event listen/unlisten and opener open_url are carried
 * out, and any other granted command answers not found. Each path replies once, and open_url
 * passes its reply on to the opener.
 */
#include "shell/shell_commands.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace veltrin_lib::shell {
using shared::Json;
using shared::ipc::Args;
using shared::ipc::Reply;

std::string_view plugin_name(Plugin plugin) {
  switch (plugin) {
    case Plugin::Updater: return "updater";
    case Plugin::Dialog: return "dialog";
    case Plugin::Store: return "store";
    case Plugin::Opener: return "opener";
  }
  return "";
}

std::string command_not_found(std::string_view command) { return fmt::format("Command {} not found", command); }
std::string command_not_allowed(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

bool opener_allows(const PermissionTable& table, std::string_view url) {
  return std::any_of(table.opener_scope.begin(), table.opener_scope.end(),
                     [&](std::string_view prefix) { return url.starts_with(prefix); });
}

ShellCommands::ShellCommands(PermissionTable table, std::vector<Plugin> plugins, UrlOpener open_url)
    : table_(std::move(table)), plugins_(std::move(plugins)), open_url_(std::move(open_url)) {}

bool ShellCommands::known_group(std::string_view group) const {
  // The shell's core groups are always there; plugin groups only once registered.
  static constexpr std::array<std::string_view, 9> kCore{"app",       "event", "image",   "menu",  "path",
                                                         "resources", "tray",  "webview", "window"};
  // A group such as "store" counts only when Plugin::Store was registered.
  if (std::find(kCore.begin(), kCore.end(), group) != kCore.end()) return true;
  return std::any_of(plugins_.begin(), plugins_.end(), [&](Plugin p) { return plugin_name(p) == group; });
}

void ShellCommands::call(std::string_view command, const shared::ipc::Payload& payload, Caller caller,
                         ReplyFn reply) const {
  // min keeps substr in range for commands shorter than the prefix. "plugin:window|close" gives
  // rest "window|close", so the group is "window" and the name is "close"; the name may contain
  // further bars.
  auto rest = command.substr(std::min(command.size(), kShellCommandPrefix.size()));
  auto bar = rest.find('|');
  if (!command.starts_with(kShellCommandPrefix) || bar == std::string_view::npos) {
    reply(std::unexpected(command_not_found(command)));
    return;
  }
  auto group = rest.substr(0, bar);
  auto name = rest.substr(bar + 1);
  // Unknown groups answer not found before the table is consulted; known groups that the table
  // denies answer not allowed.
  if (!known_group(group)) {
    reply(std::unexpected(command_not_found(command)));
    return;
  }
  if (!table_.allows(group, name, caller.window, caller.local_origin)) {
    reply(std::unexpected(command_not_allowed(command)));
    return;
  }

  Args args(command, payload);
  if (group == "event" && name == "listen") {
    auto event = args.text("event");
    // Errors from argument extraction are passed back to the page as they are.
    if (!event) return reply(std::unexpected(event.error()));
    auto handler = args.i64("handler");
    if (!handler) return reply(std::unexpected(handler.error()));
    if (!bridge::valid_event_name(*event)) {
      return reply(std::unexpected(
          fmt::format("invalid event name `{}`: only letters, digits, `-`, `/`, `:` and `_` are allowed", *event)));
    }
    return reply(Json(caller.events.listen(std::move(*event), *handler)));
  }
  if (group == "event" && name == "unlisten") {
    auto event = args.text("event");
    if (!event) return reply(std::unexpected(event.error()));
    auto id = args.i64("eventId");
    if (!id) return reply(std::unexpected(id.error()));
    // Ids of zero or below are skipped, yet the call still answers null.
    if (*id > 0) caller.events.unlisten(*event, static_cast<std::uint64_t>(*id));
    return reply(Json(nullptr));
  }
  if (group == "opener" && name == "open_url") {
    auto url = args.text("url");
    if (!url) return reply(std::unexpected(url.error()));
    if (!opener_allows(table_, *url)) {
      return reply(std::unexpected(fmt::format("Not allowed to open url {}", *url)));
    }
    // The reply moves into the opener, which answers it, possibly later.
    return open_url_(std::move(*url), std::move(reply));
  }
  // Granted, but this shell has no handler for it.
  reply(std::unexpected(command_not_found(command)));
}

}  // namespace veltrin_lib::shell
