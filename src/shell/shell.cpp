/*
 * Gathers the shell's set-up into a Spec and hands it to the backend. The constructor puts the
 * bridge init script first, registering the Dialog or Opener plugin adds that plugin's script, and
 * run appends the options' extra scripts last before starting the backend.
 */
#include "shell/shell.hpp"

#include "shell/backend.hpp"
#include "shell/bridge.hpp"

namespace veltrin_lib::shell {

Builder::Builder() { spec_.scripts.emplace_back(bridge::init_script()); }

Builder& Builder::plugin(Plugin plugin) {
  spec_.plugins.push_back(plugin);
  if (plugin == Plugin::Dialog) spec_.scripts.emplace_back(bridge::dialog_script());
  if (plugin == Plugin::Opener) spec_.scripts.emplace_back(bridge::opener_script());
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  spec_.setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  spec_.invoke = std::move(handler);
  return *this;
}

Builder& Builder::options(Options options) {
  spec_.options = std::move(options);
  return *this;
}

std::expected<void, std::string> Builder::run(WindowSpec app) && {
  // Appending here, not in options(), means repeated options() calls replace the list instead of
  // adding to it, and extra scripts always follow the bridge and plugin scripts.
  for (auto& script : spec_.options.extra_scripts) spec_.scripts.push_back(script);
  return backend::run(std::move(spec_), std::move(app));
}

}  // namespace veltrin_lib::shell
