/*
 * Calls commands by name through a Dispatcher on the shared test pool, turning its reply callback
 * into a blocking result. The shorter constructors delegate to the full one: the default builds
 * the application's whole table, and value() throws when building it fails; the one-argument form
 * adds a fresh shared HTTP client and a null application handle.
 */
#include "support/command_caller.hpp"

#include <future>
#include <stdexcept>

#include "app/commands.hpp"
#include "support/async.hpp"

namespace test_support {
namespace ipc = veltrin_lib::shared::ipc;

namespace {
// A failure to create the client is raised as runtime_error carrying its text.
veltrin_lib::shared::http_client::SharedHttpClient fresh_client() {
  auto http = veltrin_lib::shared::http_client::SharedHttpClient::create();
  if (!http) throw std::runtime_error(http.error());
  return std::move(*http);
}
}  // namespace

CommandCaller::CommandCaller() : CommandCaller(veltrin_lib::build_command_table().value()) {}

CommandCaller::CommandCaller(std::shared_ptr<const ipc::CommandTable> table)
    : CommandCaller(std::move(table), ipc::CommandContext{fresh_client(), nullptr}) {}

CommandCaller::CommandCaller(std::shared_ptr<const ipc::CommandTable> table, ipc::CommandContext context) {
  dispatcher_.emplace(test_pool().get_executor(), std::move(table), std::move(context));
}

ipc::Reply CommandCaller::call(std::string_view command, ipc::Payload args) {
  // The promise is shared so the callback keeps it alive for as long as the dispatcher holds that
  // callback.
  auto promise = std::make_shared<std::promise<ipc::Reply>>();
  auto answer = promise->get_future();
  bool handled = dispatcher_->invoke(command, std::move(args),
                                     [promise](ipc::Reply reply) { promise->set_value(std::move(reply)); });
  // A name the dispatcher does not take returns at once, without waiting on the future.
  if (!handled) return std::unexpected("Command " + std::string(command) + " not found");
  return answer.get();
}

std::string CommandCaller::call_text(std::string_view command, veltrin_lib::shared::Json args) {
  return reply_text(call(command, std::move(args)));
}

std::string reply_text(const ipc::Reply& reply) {
  // An error reply "boom" gives "err:boom".
  if (!reply) return "err:" + reply.error();
  return "ok:" + veltrin_lib::shared::dump_compact(*reply);
}

}  // namespace test_support
