/*
 * Keeps the table of command bodies by name and runs them. invoke looks a command up and spawns
 * its body as a detached coroutine on the runtime executor, which hands the answer to the reply
 * callback. A registration error does not stop add; the first one is kept for check to report.
 */
#include "shared/dispatcher.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace veltrin_lib::shared::ipc {
namespace asio = boost::asio;

void CommandTable::add(std::string_view name, Body body) {
  std::optional<std::string> refusal;
  if (name.empty()) {
    refusal = "a command was added without a name";
  } else if (!body) {
    refusal = fmt::format("command {} was added without a body", name);
  } else if (!bodies_.try_emplace(std::string(name), std::move(body)).second) {
    refusal = fmt::format("command {} was added twice", name);
  }
  if (refusal && !refused_) refused_ = std::move(refusal);
}

std::expected<void, std::string> CommandTable::check() const {
  if (refused_) return std::unexpected(*refused_);
  return {};
}

const Body* CommandTable::find(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

std::size_t CommandTable::size() const { return bodies_.size(); }

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> names;
  names.reserve(bodies_.size());
  // The views point at the map's keys and stay valid only while the table is alive and unchanged.
  for (const auto& [name, body] : bodies_) names.push_back(name);
  return names;
}

Dispatcher::Dispatcher(asio::any_io_executor runtime, std::shared_ptr<const CommandTable> table, CommandContext context)
    : runtime_(std::move(runtime)), table_(std::move(table)), context_(std::move(context)) {}

namespace {
// The table's shared pointer is passed in so that the map that body points into stays alive until
// the task ends.
asio::awaitable<void> command_task(std::shared_ptr<const CommandTable> table, const Body* body, std::string command,
                                   Payload payload, CommandContext context, std::function<void(Reply)> reply) {
  Reply answer;
  try {
    // Args refers to command and payload, which live in this coroutine's frame until the body has
    // finished.
    answer = co_await (*body)(Args(command, payload), std::move(context));
  } catch (const std::exception& e) {
    // A body must not throw; if one does, the page still gets an answer.
    answer = std::unexpected(fmt::format("command {} failed: {}", command, e.what()));
  }
  reply(std::move(answer));
  (void)table;
}
}  // namespace

bool Dispatcher::invoke(std::string_view command, Payload payload, std::function<void(Reply)> reply) const {
  const Body* body = table_->find(command);
  // An unknown command spawns nothing and never calls reply. A true result only means the body was
  // started.
  if (body == nullptr) return false;
  asio::co_spawn(runtime_,
                 command_task(table_, body, std::string(command), std::move(payload), context_, std::move(reply)),
                 asio::detached);
  return true;
}

}  // namespace veltrin_lib::shared::ipc
