#pragma once
// Maps the page's command names to their bodies. Each call runs as its own coroutine on the
// runtime; the answer goes back through the caller's reply function exactly once.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "shared/app_handle.hpp"
#include "shared/command_args.hpp"
#include "shared/http_client.hpp"
#include "shared/json.hpp"

namespace veltrin_lib::shared::ipc {

// Resolve with a JSON value, or reject with a text.
using Reply = std::expected<Json, std::string>;

// What a body may take besides the page's arguments: the shared HTTP client and the application.
struct CommandContext {
  http_client::SharedHttpClient http;
  std::shared_ptr<shared::AppHandle> app;
};

using Body = std::function<boost::asio::awaitable<Reply>(Args args, CommandContext context)>;

// Filled once at start-up by each feature's register_commands, read-only afterwards.
class CommandTable {
 public:
  // Adds a body. An empty name, a name already taken or an empty body is refused: the body is
  // dropped and the first refusal kept for check(), so that start-up can report it.
  void add(std::string_view name, Body body);
  // The first refused add; success when every add was taken.
  std::expected<void, std::string> check() const;
  // The body whose name is equal byte for byte; null when none.
  const Body* find(std::string_view name) const;
  std::size_t size() const;
  // Every name, in byte order.
  std::vector<std::string_view> names() const;

 private:
  std::map<std::string, Body, std::less<>> bodies_;
  std::optional<std::string> refused_;
};

class Dispatcher {
 public:
  Dispatcher(boost::asio::any_io_executor runtime, std::shared_ptr<const CommandTable> table, CommandContext context);

  // Returns false when no command has this name; the caller then rejects the call with
  // "Command {} not found". Otherwise `reply` is called once, from a runtime thread.
  bool invoke(std::string_view command, Payload payload, std::function<void(Reply)> reply) const;

 private:
  boost::asio::any_io_executor runtime_;
  std::shared_ptr<const CommandTable> table_;
  CommandContext context_;
};

// Serialises a body's result for the page.
template <typename T>
Reply to_reply(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return Json(*result);
}
// An absent value is null.
template <typename T>
Reply to_reply(std::expected<std::optional<T>, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return *result ? Json(**result) : Json(nullptr);
}
inline Reply to_reply(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return Json(nullptr);
}

}  // namespace veltrin_lib::shared::ipc
