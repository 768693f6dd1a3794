#pragma once
// The loopback HTTP server that receives a sign-in's redirect. One per started sign-in: it binds
// 127.0.0.1 on a drawn port, answers the browser with a small page and hands exactly one
// CallbackResult to the waiting sign-in.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "features/oauth/signin/callback_validator.hpp"

namespace veltrin_lib::features::oauth {

// One value handed from any thread to one waiting coroutine. A value sent before the sending
// side closes stays receivable; a send after the receiver is gone fails.
template <typename T>
class OneShot {
 public:
  enum class Failure { Closed, TimedOut };

  explicit OneShot(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}

  // "channel closed" when the receiver is gone, "channel full" when a value was sent already.
  std::expected<void, std::string> send(T value) {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return std::unexpected(std::string("channel closed"));
    if (value_ || delivered_) return std::unexpected(std::string("channel full"));
    value_ = std::move(value);
    timer_.cancel();
    return {};
  }

  // No value will come any more (one already sent stays).
  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    timer_.cancel();
  }

  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    value_.reset();
  }

  // Waits at most `limit` for the value. One waiter at a time.
  boost::asio::awaitable<std::expected<T, Failure>> receive(std::chrono::steady_clock::duration limit) {
    // The timer is touched only under the lock: armed here, cancelled by send and close.
    auto initiate = [this, limit](auto handler) {
      std::lock_guard lock(mutex_);
      if (value_ || sender_closed_ || receiver_closed_) {
        timer_.expires_at(std::chrono::steady_clock::time_point::min());
      } else {
        timer_.expires_after(limit);
      }
      timer_.async_wait(std::move(handler));
    };
    auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
    co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code)>(initiate, token);
    std::lock_guard lock(mutex_);
    if (value_) {
      T value = std::move(*value_);
      value_.reset();
      delivered_ = true;
      co_return value;
    }
    if (sender_closed_ || receiver_closed_) co_return std::unexpected(Failure::Closed);
    co_return std::unexpected(Failure::TimedOut);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
  bool delivered_ = false;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
  boost::asio::steady_timer timer_;
};

struct CallbackServerOptions {
  std::uint16_t port_min = 8000;
  std::uint16_t port_max = 9000;
  unsigned max_attempts = 10;
  // Draws a port from [first, last], both included; a uniform draw when empty. A drawn 0 lets
  // the system choose any free port.
  std::function<std::uint16_t(std::uint16_t first, std::uint16_t last)> pick_port;
  // How long stop_callback_server waits for the server task.
  std::chrono::milliseconds stop_timeout{5000};
  // Clock of the state registry; the system clock when empty.
  WallClock clock;
};

class CallbackServer {
 public:
  explicit CallbackServer(CallbackServerOptions options = {});
  // Discarding a started server fires its shutdown signal; nobody waits for the task.
  ~CallbackServer();
  CallbackServer(CallbackServer&&) noexcept;
  CallbackServer& operator=(CallbackServer&&) noexcept;
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  // Binds 127.0.0.1 on a drawn port (at most max_attempts draws) and serves on the calling
  // coroutine's executor. Fails with "10回の試行後もサーバーの起動に失敗しました".
  boost::asio::awaitable<std::expected<std::uint16_t, std::string>> start_callback_server();

  // The bound port; 0 before a successful start.
  std::uint16_t port() const;

  // Records a state this sign-in issued (logs only its length).
  void register_state(const std::string& state);

  // The one result, waiting at most `limit`. Fails with "結果受信チャンネルが既に使用されています",
  // "コールバック結果チャンネルが閉じられました" or "コールバック待機がタイムアウトしました".
  boost::asio::awaitable<std::expected<CallbackResult, std::string>> wait_for_result(std::chrono::milliseconds limit);

  // Ends serving at once and waits at most stop_timeout for the task; afterwards the server is
  // released. Fails only with "サーバー停止がタイムアウトしました".
  boost::asio::awaitable<std::expected<void, std::string>> stop_callback_server();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The query of /callback; a known key given twice cannot be decoded. Unknown keys are ignored.
std::expected<CallbackQuery, std::string> decode_query(std::string_view query);

// The fixed pages.
std::string_view root_page();
std::string_view success_page();
std::string_view error_page();

namespace testing {
// One request's raw bytes through the parser bounds and the routing of a connection; the
// answer's status code, none when the bytes are no complete request.
std::optional<unsigned> answer_raw_request(std::string_view bytes);
}  // namespace testing

}  // namespace veltrin_lib::features::oauth
