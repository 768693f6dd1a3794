#include "app/startup.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "features/updater/updater.hpp"
#include "shared/batch_inbox.hpp"
#include "shared/debug_form.hpp"
#include "shared/logging.hpp"

namespace veltrin_lib {

namespace asio = boost::asio;
namespace logging = shared::logging;

namespace {

[[noreturn]] void fatal(std::string_view message, int status) {
  std::fflush(stdout);
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(status);
}

void* thread_entry(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

void setup_app(const shell::Services& app) {
  std::shared_ptr<shared::AppHandle> handle = app.app;
  asio::co_spawn(app.runtime, check_updates_on_startup(std::move(handle)), asio::detached);
}

asio::awaitable<void> check_updates_on_startup(std::shared_ptr<shared::AppHandle> app) {
  try {
    // Made outside the co_await: g++ 12 destroys temporaries of a co_await expression twice,
    // and the call may have defaulted arguments.
    auto check = features::updater::check_for_updates(std::move(app));
    (void)co_await std::move(check);
  } catch (...) {
    // The outcome is ignored, whatever it is.
  }
}

shell::InvokeHandler invoke_handler(std::shared_ptr<const shared::ipc::CommandTable> table,
                                    shared::http_client::SharedHttpClient http) {
  auto inbox = shared::BatchInbox::create();
  return [table = std::move(table), http = std::move(http), inbox](shell::Invocation& call,
                                                                   const shell::Services& services) {
    // A name not in the table leaves the call as it came, for the shell to refuse.
    if (table->find(call.command) == nullptr) return false;
    // A burst of messages costs the main thread one wake-up of the runtime, not one per message;
    // each command still starts as a task of its own, in the order the page sent them.
    inbox->push(services.runtime, [dispatcher = shared::ipc::Dispatcher(
                                       services.runtime, table, shared::ipc::CommandContext{http, services.app}),
                                   command = std::move(call.command), payload = std::move(call.payload),
                                   reply = std::move(call.reply)]() mutable {
      dispatcher.invoke(command, std::move(payload), std::move(reply));
    });
    return true;
  };
}

namespace startup {

std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  return {};
}

std::string http_client_failure(std::string_view cause) {
  return fmt::format("HTTPクライアントの初期化に失敗しました: {}", shared::debug_form::text(cause));
}

std::string command_table_failure(std::string_view cause) {
  return fmt::format("failed to build the command table: {}", cause);
}

void run_with(RunOptions options) {
  // The logger, and the platform libraries' records routed into it.
  if (!logging::install(logging::settings_from_environment())) {
    fatal("Unable to install global subscriber: a process-wide logger is already installed", 1);
  }
  shell::route_platform_logs();

  logging::info("veltrin_lib", "Veltrin アプリケーション起動");

  // The builder with its default set-up (the bridge scripts).
  shell::Builder builder;
  auto arguments = shell::command_line_arguments();
  bool automation = std::find(arguments.begin(), arguments.end(), "--automation") != arguments.end();
  builder.options(shell::Options{automation, std::move(options.extra_scripts)});

  builder.plugin(shell::Plugin::Updater)
      .plugin(shell::Plugin::Dialog)
      .plugin(shell::Plugin::Store)
      .plugin(shell::Plugin::Opener);

  // One HTTP client for every command body, held by the command handler.
  auto http = shared::http_client::SharedHttpClient::create();
  if (!http) fatal(http_client_failure(http.error()), 1);
  if (!options.commands) fatal(command_table_failure(options.commands.error()), 1);

  if (options.check_updates) builder.setup(setup_app);
  builder.invoke_handler(invoke_handler(std::move(*options.commands), std::move(*http)));

  // The context is built on a thread of its own with a large stack.
  std::expected<app_context::Context, std::string> context = std::unexpected(std::string("not built"));
  auto built = run_on_thread(kContextStackBytes, [&context] {
    try {
      context = app_context::build_app_context();
    } catch (const std::exception& e) {
      // Ends like any other failure to build it, not by an abort.
      context = std::unexpected(std::string(e.what()));
    }
  });
  if (!built) fatal(fmt::format("unable to create thread with 8MiB stack: {}", built.error()), 1);
  if (!context) fatal(fmt::format("failed to build the application context: {}", context.error()), 101);

  auto ran = std::move(builder).run(app_context::window_spec(*context));
  if (!ran) fatal(fmt::format("error while running the application: {}", ran.error()), 1);
  // The window is closed: the process ends here, with nothing to flush but the streams.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace startup

void run() { startup::run_with(startup::RunOptions{build_command_table(), true, {}}); }

}  // namespace veltrin_lib
