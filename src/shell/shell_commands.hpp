#pragma once
// The shell's own commands ("plugin:<group>|<command>"), checked against the permission table.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/command_args.hpp"
#include "shared/dispatcher.hpp"
#include "shell/bridge.hpp"
#include "shell/window_spec.hpp"

namespace veltrin_lib::shell {

// The plugins a builder can register, in the order they are registered.
enum class Plugin { Updater, Dialog, Store, Opener };
std::string_view plugin_name(Plugin plugin);

inline constexpr std::string_view kShellCommandPrefix = "plugin:";

std::string command_not_found(std::string_view command);
std::string command_not_allowed(std::string_view command);

// Whether the opener may open this address (the table's URL scope).
bool opener_allows(const PermissionTable& table, std::string_view url);

using ReplyFn = std::function<void(shared::ipc::Reply)>;
// Opens an address in the default browser and answers once.
using UrlOpener = std::function<void(std::string url, ReplyFn reply)>;

class ShellCommands {
 public:
  ShellCommands(PermissionTable table, std::vector<Plugin> plugins, UrlOpener open_url);

  struct Caller {
    std::string_view window;
    bool local_origin = false;
    bridge::EventRegistry& events;
  };

  // `command` is the full name as the page sent it. Answers exactly once, possibly later.
  void call(std::string_view command, const shared::ipc::Payload& payload, Caller caller, ReplyFn reply) const;

  const PermissionTable& table() const { return table_; }

 private:
  bool known_group(std::string_view group) const;

  PermissionTable table_;
  std::vector<Plugin> plugins_;
  UrlOpener open_url_;
};

}  // namespace veltrin_lib::shell
