#pragma once
// Reading a command's page arguments and running its body with them.
//
// A command that only forwards to a function is registered as one line:
//   table.add("get_access_token", answer<get_access_token>);
//   table.add("sync_with_api_server", with_client<sync_with_api_server>);
//   table.add("delete_record", command_body<read_id, delete_record>);
// `call` is a function, or a lambda without captures where the function has defaulted
// parameters (a function pointer cannot use them). What it returns becomes the answer: an
// awaitable is awaited first, a std::expected may reject, a plain value resolves, void is null.
// A lambda that hands a coroutine a reference takes it by reference itself: the coroutine only
// starts once the lambda has returned.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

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

// An argument name written as a template argument: text_arg<"userId">.
template <std::size_t N>
struct ArgKey {
  char name[N];
  // Implicit, so that a string literal can stand as the template argument.
  constexpr ArgKey(const char (&text)[N]) { std::copy_n(text, N, name); }
  constexpr std::string_view view() const { return {name, N - 1}; }
};

// The one page argument of the delete commands.
inline std::expected<std::int64_t, std::string> read_id(const Args& args) { return args.i64("id"); }

template <ArgKey key>
std::expected<std::string, std::string> text_arg(const Args& args) {
  return args.text(key.view());
}

template <ArgKey key>
std::expected<std::int32_t, std::string> i32_arg(const Args& args) {
  return args.i32(key.view());
}

template <ArgKey key>
std::expected<std::optional<std::uint16_t>, std::string> optional_u16_arg(const Args& args) {
  return args.optional_u16(key.view());
}

// Several arguments, read in the order given; the first failure rejects and nothing after it
// is read.
template <auto... readers>
std::expected<std::tuple<typename std::invoke_result_t<decltype(readers), const Args&>::value_type...>, std::string>
in_order(const Args& args) {
  std::tuple<typename std::invoke_result_t<decltype(readers), const Args&>::value_type...> values;
  std::optional<std::string> error;
  auto read_into = [&](auto reader, auto& slot) {
    if (error) return;
    auto read = reader(args);
    if (read) {
      slot = std::move(*read);
    } else {
      error = std::move(read.error());
    }
  };
  std::apply([&](auto&... slots) { (read_into(readers, slots), ...); }, values);
  if (error) return std::unexpected(std::move(*error));
  return values;
}

namespace forwarding {

template <typename T>
struct IsAwaitable : std::false_type {};
template <typename T, typename Executor>
struct IsAwaitable<boost::asio::awaitable<T, Executor>> : std::true_type {};

template <typename T>
struct IsExpected : std::false_type {};
template <typename T>
struct IsExpected<std::expected<T, std::string>> : std::true_type {};

template <typename T>
struct IsTuple : std::false_type {};
template <typename... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <typename T>
Reply settle(T result) {
  if constexpr (IsExpected<T>::value) {
    return to_reply(std::move(result));
  } else {
    return Json(std::move(result));
  }
}

inline std::expected<std::tuple<>, std::string> nothing(const Args&) { return {}; }

// What the body hands to `call` before the page's arguments.
enum class Needs { Nothing, Client, AppAndClient };

template <Needs needs>
auto leading(CommandContext& context) {
  if constexpr (needs == Needs::Client) {
    return std::forward_as_tuple(context.http);
  } else if constexpr (needs == Needs::AppAndClient) {
    return std::forward_as_tuple(context.app, context.http);
  } else {
    return std::tuple<>();
  }
}

// A tuple read is spread over the parameters; any other value is one argument.
template <typename T>
auto spread(T&& value) {
  if constexpr (IsTuple<std::remove_cvref_t<T>>::value) {
    return std::forward<T>(value);
  } else {
    return std::tuple<std::remove_cvref_t<T>>(std::forward<T>(value));
  }
}

template <Needs needs, auto read, auto call>
boost::asio::awaitable<Reply> forward(Args args, CommandContext context) {
  auto read_values = read(args);
  if (!read_values) co_return std::unexpected(std::move(read_values.error()));
  auto inputs = std::tuple_cat(leading<needs>(context), spread(std::move(*read_values)));
  using Result = decltype(std::apply(call, std::move(inputs)));
  if constexpr (IsAwaitable<Result>::value) {
    // A statement of its own: g++ 12 destroys a defaulted argument of a call written inside a
    // co_await expression twice.
    auto pending = std::apply(call, std::move(inputs));
    co_return settle(co_await std::move(pending));
  } else if constexpr (std::is_void_v<Result>) {
    std::apply(call, std::move(inputs));
    co_return Json(nullptr);
  } else {
    co_return settle(std::apply(call, std::move(inputs)));
  }
}

}  // namespace forwarding

// `call` gets nothing.
template <auto call>
inline constexpr auto answer = &forwarding::forward<forwarding::Needs::Nothing, forwarding::nothing, call>;

// `call` gets the shared client.
template <auto call>
inline constexpr auto with_client = &forwarding::forward<forwarding::Needs::Client, forwarding::nothing, call>;

// `call` gets what `read_args` read from the page (a failure rejects the call before anything
// runs; a tuple is spread over the parameters).
template <auto read_args, auto call>
inline constexpr auto with_args = &forwarding::forward<forwarding::Needs::Nothing, read_args, call>;

// `call` gets the shared client, then what `read_args` read.
template <auto read_args, auto call>
inline constexpr auto command_body = &forwarding::forward<forwarding::Needs::Client, read_args, call>;

// `call` gets the application and the shared client, then what `read_args` read.
template <auto read_args, auto call>
inline constexpr auto with_app_args = &forwarding::forward<forwarding::Needs::AppAndClient, read_args, call>;

template <auto call>
inline constexpr auto with_app = with_app_args<forwarding::nothing, call>;

}  // namespace veltrin_lib::shared::ipc
