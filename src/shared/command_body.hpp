#pragma once
// Reading a command's page arguments and running its body with them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "shared/command_args.hpp"
#include "shared/dispatcher.hpp"

namespace veltrin_lib::shared::ipc {

// Keeps the first rejection text of arguments read in order.
class FirstError {
 public:
  template <typename T>
  void take(std::expected<T, std::string> value, T& out) {
    if (error_) return;
    if (value) {
      out = std::move(*value);
    } else {
      error_ = std::move(value.error());
    }
  }

  template <typename T>
  std::expected<T, std::string> result(T value) {
    if (error_) return std::unexpected(std::move(*error_));
    return value;
  }

 private:
  std::optional<std::string> error_;
};

// The one page argument of the delete commands.
inline std::expected<std::int64_t, std::string> read_id(const Args& args) { return args.i64("id"); }

// A command body: `read_args` reads the page's arguments (its failure rejects the call before
// anything runs), then `run` gets the shared client and what was read.
template <auto read_args, auto run>
boost::asio::awaitable<Reply> command_body(Args args, CommandContext context) {
  auto read = read_args(args);
  if (!read) co_return std::unexpected(std::move(read.error()));
  co_return to_reply(co_await run(context.http, std::move(*read)));
}

}  // namespace veltrin_lib::shared::ipc
