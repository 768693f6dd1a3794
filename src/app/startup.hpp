#pragma once
// Start-up: the logger, the shell with its plugins and command handling, the shared HTTP client,
// the application context, and the event loop.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "shared/app_handle.hpp"
#include "shared/dispatcher.hpp"
#include "shared/http_client.hpp"
#include "shell/shell.hpp"

namespace veltrin_lib {

// The process entry point's one call. Never returns: the process ends with the event loop.
[[noreturn]] void run();

// The setup hook: starts the update check as a detached task. Always succeeds.
void setup_app(const shell::Services& app);

// Runs the update check once and ignores its outcome.
boost::asio::awaitable<void> check_updates_on_startup(std::shared_ptr<shared::AppHandle> app);

// The shell's handler of application command calls: one dispatcher over `table`, whose bodies
// get `http`.
shell::InvokeHandler invoke_handler(std::shared_ptr<const shared::ipc::CommandTable> table,
                                    shared::http_client::SharedHttpClient http);

namespace startup {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it.
std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, const std::function<void()>& work);

// The fatal text when the shared HTTP client cannot be built; `cause` is its error text.
std::string http_client_failure(std::string_view cause);

// The fatal text when the command table cannot be built; `cause` is the refusal.
std::string command_table_failure(std::string_view cause);

struct RunOptions {
  std::expected<std::shared_ptr<const shared::ipc::CommandTable>, std::string> commands;
  bool check_updates = true;
  std::vector<std::string> extra_scripts;  // test and benchmark builds only
};
// `run` with another command table (test and benchmark builds).
[[noreturn]] void run_with(RunOptions options);

}  // namespace startup
}  // namespace veltrin_lib
