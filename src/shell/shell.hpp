#pragma once
// The desktop shell as the application sees it, whatever the platform: a builder that takes the
// plugins, the setup hook and the command handler, then runs one window as the application
// describes it until it is closed.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "shared/app_handle.hpp"
#include "shared/dispatcher.hpp"
#include "shell/shell_commands.hpp"
#include "shell/window_spec.hpp"

namespace veltrin_lib::shell {

// One call of an application command from the page.
struct Invocation {
  std::string command;
  shared::ipc::Payload payload;
  ReplyFn reply;  // call once, from any thread
};

// What the running application offers to the setup hook and to command handling.
struct Services {
  boost::asio::any_io_executor runtime;
  std::shared_ptr<shared::AppHandle> app;
};

// False when no command has the name, with the call left as it came; the shell then rejects it
// with "Command {} not found".
using InvokeHandler = std::function<bool(Invocation& call, const Services& services)>;
// Runs once on the main thread when the event loop is ready.
using SetupHook = std::function<void(const Services& services)>;

struct Options {
  // Let WebKitWebDriver drive the window (the binary's --automation flag).
  bool automation = false;
  // Extra scripts injected at document start after the bridge (test and benchmark builds only).
  std::vector<std::string> extra_scripts;
};

class Builder {
 public:
  // The default set-up: the bridge scripts.
  Builder();

  Builder& plugin(Plugin plugin);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& options(Options options);

  // Builds the application and runs its event loop on this thread until the window is closed.
  // Fails when the application cannot be built or its loop cannot start.
  std::expected<void, std::string> run(WindowSpec app) &&;

  struct Spec {
    std::vector<std::string> scripts;
    std::vector<Plugin> plugins;
    SetupHook setup;
    InvokeHandler invoke;
    Options options;
  };

 private:
  Spec spec_;
};

// Routes the platform libraries' own log records into our logger, under their domains.
void route_platform_logs();

// The process's command-line arguments after the program name.
std::vector<std::string> command_line_arguments();

}  // namespace veltrin_lib::shell
