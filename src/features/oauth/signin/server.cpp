#include "features/oauth/signin/server.hpp"

#include <random>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/pct_string_view.hpp>

#include "shared/logging.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::features::oauth {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace logging = shared::logging;
using tcp = asio::ip::tcp;

constexpr std::string_view kTarget = "veltrin_lib::features::oauth::server";
constexpr auto kIdleTimeout = std::chrono::seconds(30);

std::string make_page(std::string_view title, std::string_view icon, std::string_view text, std::string_view from,
                      std::string_view to, int close_after_ms) {
  // Positional arguments: {0} title (used twice), {1} icon, {2} HTML text, {3} and {4} gradient
  // colours, {5} delay in milliseconds before window.close; literal CSS and script braces are
  // doubled.
  return fmt::format(R"(<!DOCTYPE html>
<html lang="ja">
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <title>{0}</title>
    <style>
        body {{
            font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;
            display: flex;
            justify-content: center;
            align-items: center;
            min-height: 100vh;
            margin: 0;
            background: linear-gradient(135deg, {3} 0%, {4} 100%);
            color: white;
        }}
        .container {{
            text-align: center;
            padding: 2rem;
            background: rgba(255, 255, 255, 0.1);
            border-radius: 10px;
            backdrop-filter: blur(10px);
        }}
        .icon {{
            font-size: 4rem;
            margin-bottom: 1rem;
        }}
        h1 {{
            font-size: 2rem;
            margin-bottom: 1rem;
        }}
        p {{
            font-size: 1.1rem;
            opacity: 0.9;
        }}
    </style>
</head>
<body>
    <div class="container">
        <div class="icon">{1}</div>
        <h1>{0}</h1>
        <p>{2}</p>
    </div>
    <script>
        setTimeout(() => {{
            try {{
                window.close();
            }} catch (e) {{
                console.log('ウィンドウを自動で閉じることができませんでした');
            }}
        }}, {5});
    </script>
</body>
</html>
)",
                     title, icon, text, from, to, close_after_ms);
}

std::string length_or_none(const std::optional<std::string>& value) {
  // Only lengths reach the log, so a code or state is never written out; an absent value is logged
  // as "なし".
  return value ? std::to_string(shared::strict_json::char_count(*value)) : std::string("なし");
}

// Form-URL decoding of one key or value: percent escapes and "+" for a space.
std::expected<std::string, std::string> form_decode(std::string_view text) {
  // Rejects malformed escapes such as a lone "%" or "%zz" before anything is decoded.
  auto escaped = boost::urls::make_pct_string_view(text);
  if (!escaped) return std::unexpected(std::string("invalid percent-encoding"));
  // Example: "x%20y+z" decodes to "x y z".
  std::string out = escaped->decode(boost::urls::encoding_opts(/*space_as_plus=*/true));
  // Escapes may decode to any byte, so "%FF" passes the escape check but fails here.
  if (!shared::strict_json::is_valid_utf8(out)) return std::unexpected(std::string("invalid UTF-8"));
  return out;
}

}  // namespace

// Example: "code=abc&&state=x%20y&foo=1" yields code "abc" and state "x y"; the empty pair is
// skipped and foo is ignored.
std::expected<CallbackQuery, std::string> decode_query(std::string_view query) {
  CallbackQuery result;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pairs, from "&&" or a leading or trailing '&', are skipped.
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Every key is decoded, so a malformed escape in an unknown key still fails the whole query.
    auto key = form_decode(pair.substr(0, eq));
    if (!key) return std::unexpected(key.error());
    std::optional<std::string>* field = nullptr;
    if (*key == "code") field = &result.code;
    else if (*key == "state") field = &result.state;
    else if (*key == "error") field = &result.error;
    else if (*key == "error_description") field = &result.error_description;
    // Unknown keys are dropped without their values being decoded, so repeats of them are allowed.
    if (field == nullptr) continue;
    // A repeated known key fails before its second value is decoded.
    if (field->has_value()) return std::unexpected(fmt::format("duplicate field `{}`", *key));
    // A key without '=' gets an empty value, so "state" alone sets state to "".
    auto value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  return result;
}

namespace {

using Result = OneShot<CallbackResult>;
using Done = OneShot<std::optional<std::string>>;

// The handler's end of the result channel; whoever empties it sends the one result. When the
// last handler reference goes, a sender still in it closes the channel.
struct SenderSlot {
  std::mutex mutex;
  // Emptied by the first callback that takes it; until then, whoever holds the slot may still
  // send.
  std::shared_ptr<Result> sender;

  ~SenderSlot() {
    // A sender that never sent closes its side here, so the receiving end is not left with a live
    // sender that no longer exists.
    if (sender) sender->close_sender();
  }
};

struct Router {
  std::shared_ptr<CallbackValidator> validator;
  SenderSlot slot;

  http::response<http::string_body> handle(const http::request<http::string_body>& request);
  std::string_view handle_oauth_callback(const CallbackQuery& query);
};

http::response<http::string_body> plain(http::status status, unsigned version, std::string body = {},
                                        std::string_view type = "text/plain; charset=utf-8") {
  http::response<http::string_body> response{status, version};
  // The content type is set only with a body, so the 404 and 405 answers go out without one.
  if (!body.empty()) response.set(http::field::content_type, type);
  response.body() = std::move(body);
  return response;
}

std::string_view Router::handle_oauth_callback(const CallbackQuery& query) {
  // The code and state appear only as lengths, and the error text is escaped.
  logging::info(kTarget, "コールバックを受信しました: code={}, state={}, error={}", length_or_none(query.code),
                length_or_none(query.state), query.error ? escape_control(*query.error) : std::string("なし"));
  CallbackResult result = validator->validate_callback(query);

  bool delivered = false;
  {
    std::lock_guard lock(slot.mutex);
    // The sender is moved out under the lock, so only the first callback can send; later ones find
    // the slot empty.
    if (auto sender = std::move(slot.sender)) {
      auto sent = sender->send(result);
      if (sent) {
        delivered = true;
      } else {
        logging::error(kTarget, "コールバック結果の送信に失敗しました: {}", sent.error());
      }
      // The sender's side is closed whether or not the send succeeded, so nothing more can arrive
      // on that channel.
      sender->close_sender();
    }
  }

  // A failed check shows the error page even when its result was delivered to the waiter.
  if (!result.success) {
    logging::warn(
        kTarget, "コールバック検証エラー: {} - {}",
        result.error_kind ? fmt::format("Some({})", callback_error_name(*result.error_kind)) : std::string("None"),
        escape_control(result.error_message.value_or("不明なエラー")));
    return error_page();
  }
  if (!delivered) {
    // Nobody receives this code: the browser must not be told that the sign-in went through.
    logging::warn(kTarget, "コールバック結果を受け渡せませんでした（結果は既に送信済みか受信側が終了しています）");
    return error_page();
  }
  logging::info(kTarget, "認証コードを正常に受信しました");
  return success_page();
}

http::response<http::string_body> Router::handle(const http::request<http::string_body>& request) {
  // The target is split at the first '?', so the path must match exactly: "/callback/" gets 404.
  std::string_view target(request.target().data(), request.target().size());
  auto question = target.find('?');
  std::string_view path = target.substr(0, question);
  std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);

  const bool is_callback = path == "/callback";
  // The path is checked before the method, so POST to an unknown path gets 404, not 405.
  if (!is_callback && path != "/") return plain(http::status::not_found, request.version());
  if (request.method() != http::verb::get) {
    auto response = plain(http::status::method_not_allowed, request.version());
    response.set(http::field::allow, "GET");
    return response;
  }

  std::string_view page;
  if (is_callback) {
    auto decoded = decode_query(query);
    if (!decoded) {
      // A malformed query gets 400 with the decoder's message and never reaches the validator.
      return plain(http::status::bad_request, request.version(),
                   "Failed to deserialize query string: " + decoded.error());
    }
    page = handle_oauth_callback(*decoded);
  } else {
    page = root_page();
  }
  // Both the success page and the error page are sent with status 200.
  return plain(http::status::ok, request.version(), std::string(page), "text/html; charset=utf-8");
}

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  // Held through shared_ptr so that Control can keep weak references and close the socket at
  // shutdown.
  beast::tcp_stream stream;
};

// The bounds every request is read with.
void limit(http::request_parser<http::string_body>& parser) {
  // Headers are capped at 16 KiB and bodies at 64 KiB; going past either makes the read fail and
  // the connection close.
  parser.header_limit(16 * 1024);
  parser.body_limit(64 * 1024);
}

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection, std::shared_ptr<Router> router) {
  // One buffer outlives each parser, so bytes read past one request carry over to the next.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    limit(parser);
    // The deadline is set once per request, so the write that follows shares what is left of the
    // same 30 s.
    connection->stream.expires_after(kIdleTimeout);
    auto [read_error, read_bytes] =
        co_await http::async_read(connection->stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    // Any read failure, whether timeout, peer close, a limit hit or a socket closed by
    // Control::fire, ends the connection.
    if (read_error) break;
    auto request = parser.release();
    auto response = router->handle(request);
    // Keep-alive follows the request, so a "Connection: close" request ends the loop after its
    // answer.
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    auto [write_error, written] =
        co_await http::async_write(connection->stream, response, asio::as_tuple(asio::use_awaitable));
    if (write_error || !response.keep_alive()) break;
  }
  // Errors are ignored because the socket may already have been closed by the shutdown signal.
  boost::system::error_code ignored;
  connection->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  connection->stream.socket().close(ignored);
}

// The listener and the open connections. Touched only on `strand`.
struct Control {
  // The acceptor is bound to the strand, so its operations and the fields below are touched only
  // there.
  explicit Control(asio::any_io_executor executor) : strand(asio::make_strand(executor)), acceptor(strand) {}

  asio::strand<asio::any_io_executor> strand;
  tcp::acceptor acceptor;
  // Weak references, so Control never keeps a finished connection alive; expired entries are
  // pruned on each accept.
  std::vector<std::weak_ptr<Connection>> connections;
  // Set by fire and read after each accept completes, to tell a shutdown apart from a real error.
  bool shutdown = false;

  // The shutdown signal: serving ends at once, open connections are closed, nothing waits.
  static void fire(const std::shared_ptr<Control>& control) {
    asio::post(control->strand, [control] {
      control->shutdown = true;
      boost::system::error_code ignored;
      // Closing the acceptor completes the pending accept, which then finds shutdown set.
      control->acceptor.close(ignored);
      for (auto& weak : control->connections) {
        if (auto connection = weak.lock()) {
          // Each socket is closed on its own connection strand, the executor that serve_connection
          // runs on.
          asio::post(connection->stream.get_executor(), [connection] {
            boost::system::error_code ignored_close;
            connection->stream.socket().close(ignored_close);
          });
        }
      }
      control->connections.clear();
    });
  }
};

asio::awaitable<void> run_callback_server(std::shared_ptr<Control> control, std::shared_ptr<Router> router) {
  for (;;) {
    // Each connection gets a fresh strand over the same underlying executor, so connections can
    // run side by side.
    auto connection_strand = asio::make_strand(control->strand.get_inner_executor());
    auto [error, socket] =
        co_await control->acceptor.async_accept(connection_strand, asio::as_tuple(asio::use_awaitable));
    // Checked before the error, because the accept cut short by fire comes back with an error too.
    if (control->shutdown) {
      logging::info(kTarget, "シャットダウンシグナルを受信しました");
      break;
    }
    // A client that dropped before the accept finished is skipped and the loop keeps listening.
    if (error == asio::error::connection_aborted) continue;
    if (error) {
      logging::error(kTarget, "サーバーエラー: {}", error.message());
      break;
    }
    auto connection = std::make_shared<Connection>(std::move(socket));
    // Finished connections are pruned here, which keeps the list from growing over a long wait.
    std::erase_if(control->connections, [](const auto& weak) { return weak.expired(); });
    control->connections.push_back(connection);
    asio::co_spawn(connection_strand, serve_connection(std::move(connection), router), asio::detached);
  }
  boost::system::error_code ignored;
  control->acceptor.close(ignored);
}

std::string describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

std::uint16_t draw_port(std::uint16_t first, std::uint16_t last) {
  // Seeded once per thread; both ends of the range can be drawn.
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> distribution(first, last);
  return static_cast<std::uint16_t>(distribution(generator));
}

}  // namespace

namespace testing {
std::optional<unsigned> answer_raw_request(std::string_view bytes) {
  http::request_parser<http::string_body> parser;
  limit(parser);
  // Eager parsing lets the body be read in the same put calls as the header.
  parser.eager(true);
  boost::system::error_code error;
  while (!error && !parser.is_done()) {
    auto used = parser.put(asio::buffer(bytes.data(), bytes.size()), error);
    bytes.remove_prefix(used);
    if (error == http::error::need_more) {
      error = {};
      // With no input left, or none consumed, end of stream is signalled; the loop then stops.
      if (bytes.empty() || used == 0) {
        // All there is has been given: the peer closes here.
        parser.put_eof(error);
        break;
      }
      continue;
    }
    // Guards against a put that consumed nothing without an error, which would otherwise loop
    // forever.
    if (used == 0) break;
  }
  // Incomplete or malformed bytes give no status at all.
  if (error || !parser.is_done()) return std::nullopt;
  Router router;
  router.validator = std::make_shared<CallbackValidator>();
  // The router has no sender, so even a callback carrying "fuzz-state" cannot be delivered and
  // gets the error page with status 200.
  router.validator->register_state("fuzz-state");
  auto response = router.handle(parser.get());
  response.prepare_payload();
  return response.result_int();
}
}  // namespace testing

struct CallbackServer::Impl {
  CallbackServerOptions options;
  std::uint16_t port = 0;
  std::shared_ptr<CallbackValidator> validator;
  std::shared_ptr<Control> control;  // held while the shutdown signal has not been sent
  std::shared_ptr<Result> receiver;
  std::shared_ptr<Done> task_done;  // the server task's handle

  // Binds and spawns the server task on one port.
  std::expected<std::uint16_t, std::string> start_on_port(asio::any_io_executor executor, std::uint16_t wanted);
  // Signals the server without waiting for it to end, closes the receiving side and drops the task
  // handle.
  void release() {
    if (control) Control::fire(control);
    control.reset();
    if (receiver) receiver->close_receiver();
    receiver.reset();
    task_done.reset();
  }
};

std::expected<std::uint16_t, std::string> CallbackServer::Impl::start_on_port(asio::any_io_executor executor,
                                                                              std::uint16_t wanted) {
  // A fresh channel, router and Control for each attempt, so a failed bind leaves nothing running.
  auto result = std::make_shared<Result>(executor);
  auto done = std::make_shared<Done>(executor);
  auto router = std::make_shared<Router>();
  router->validator = validator;
  router->slot.sender = result;

  auto server_control = std::make_shared<Control>(executor);
  boost::system::error_code error;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), wanted);
  auto& acceptor = server_control->acceptor;
  acceptor.open(endpoint.protocol(), error);
  // reuse_address lets a port in TIME_WAIT be bound again.
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    // Keeps the handler's sender from closing a channel nobody will read.
    router->slot.sender.reset();
    return std::unexpected(fmt::format("ポート{}へのバインドに失敗しました: {}", wanted, error.message()));
  }
  // The port actually bound, which differs from wanted when wanted is 0.
  const auto bound = acceptor.local_endpoint(error).port();

  auto strand = server_control->strand;
  // The completion handler sends no text after a normal end and the exception's text after a
  // throw.
  asio::co_spawn(strand, run_callback_server(server_control, std::move(router)), [done](std::exception_ptr failure) {
    std::optional<std::string> text;
    if (failure) text = describe(failure);
    (void)done->send(std::move(text));
    done->close_sender();
  });

  // The members are filled only after a successful bind, so a failed attempt leaves Impl as it
  // was.
  control = std::move(server_control);
  receiver = std::move(result);
  task_done = std::move(done);
  port = bound;
  return bound;
}

CallbackServer::CallbackServer(CallbackServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // The validator uses the options' clock, so states expire by the same test clock.
  impl_->validator = std::make_shared<CallbackValidator>(impl_->options.clock);
}

CallbackServer::~CallbackServer() {
  // Releases without awaiting the server task; stop_callback_server is the path that waits.
  if (impl_) impl_->release();
}

CallbackServer::CallbackServer(CallbackServer&&) noexcept = default;

CallbackServer& CallbackServer::operator=(CallbackServer&& other) noexcept {
  if (this != &other) {
    // This server is released before it takes over the other one's Impl; the moved-from object
    // then reports port 0.
    if (impl_) impl_->release();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// 0 when the object was moved from, or before any start.
std::uint16_t CallbackServer::port() const { return impl_ ? impl_->port : 0; }

asio::awaitable<std::expected<std::uint16_t, std::string>> CallbackServer::start_callback_server() {
  // A moved-from or stopped server gets a fresh Impl and can start again.
  if (!impl_) impl_ = std::make_unique<Impl>();
  if (!impl_->validator) impl_->validator = std::make_shared<CallbackValidator>(impl_->options.clock);
  // Calling it again while running returns the same port without binding.
  if (impl_->control) co_return impl_->port;
  auto executor = co_await asio::this_coro::executor;
  const auto& options = impl_->options;
  // With max_attempts 0 no port is tried and the failure message is returned at once.
  for (unsigned attempt = 1; attempt <= options.max_attempts; ++attempt) {
    const auto wanted = options.pick_port ? options.pick_port(options.port_min, options.port_max)
                                          : draw_port(options.port_min, options.port_max);
    auto started = impl_->start_on_port(executor, wanted);
    if (started) {
      logging::info(kTarget, "コールバックサーバーをポート{}で起動しました", *started);
      co_return *started;
    }
    logging::warn(kTarget, "ポート{}での起動に失敗: {}", wanted, started.error());
  }
  co_return std::unexpected(fmt::format("{}回の試行後もサーバーの起動に失敗しました", options.max_attempts));
}

void CallbackServer::register_state(const std::string& state) {
  // May run before start, so states can be registered before the server listens.
  if (!impl_) impl_ = std::make_unique<Impl>();
  if (!impl_->validator) impl_->validator = std::make_shared<CallbackValidator>(impl_->options.clock);
  impl_->validator->register_state(state);
}

asio::awaitable<std::expected<CallbackResult, std::string>> CallbackServer::wait_for_result(
    std::chrono::milliseconds limit) {
  std::shared_ptr<Result> receiver;
  // The receiver is moved out, so only one wait can ever run; a second call fails at once.
  if (impl_) receiver = std::move(impl_->receiver);
  if (!receiver) co_return std::unexpected(std::string("結果受信チャンネルが既に使用されています"));
  auto received = co_await receiver->receive(limit);
  // Closed after receiving in every case, so a late callback's send cannot find an open receiver.
  receiver->close_receiver();
  if (received) co_return std::move(*received);
  // A closed channel means the sender went away without a result; every other failure is reported
  // as a timeout.
  if (received.error() == Result::Failure::Closed) {
    co_return std::unexpected(std::string("コールバック結果チャンネルが閉じられました"));
  }
  co_return std::unexpected(std::string("コールバック待機がタイムアウトしました"));
}

asio::awaitable<std::expected<void, std::string>> CallbackServer::stop_callback_server() {
  logging::info(kTarget, "コールバックサーバーを停止しています...");
  // A moved-from server has nothing to stop and succeeds.
  if (!impl_) co_return std::expected<void, std::string>{};
  if (impl_->control) {
    Control::fire(impl_->control);
    impl_->control.reset();
  }
  // Taken out so a second stop does not wait again.
  auto task = std::move(impl_->task_done);
  const auto limit = impl_->options.stop_timeout;
  std::expected<void, std::string> outcome;
  if (task) {
    // Waits at most stop_timeout for the task's completion handler.
    auto finished = co_await task->receive(limit);
    if (finished) {
      if (*finished) {
        logging::warn(kTarget, "サーバー停止中にエラーが発生しました: {}", **finished);
      } else {
        logging::info(kTarget, "サーバーが正常に停止しました");
      }
    } else if (finished.error() == Done::Failure::TimedOut) {
      logging::warn(kTarget, "サーバー停止がタイムアウトしました");
      outcome = std::unexpected(std::string("サーバー停止がタイムアウトしました"));
    } else {
      logging::info(kTarget, "サーバーが正常に停止しました");
    }
  }
  // Once stopped the Impl is gone: port() returns 0, and start_callback_server builds a new one.
  impl_->release();
  impl_.reset();
  co_return outcome;
}

std::string_view root_page() {
  return "<html><body><h1>OAuth callback server is "
         "running</h1><p>このサーバーはOAuth認証のコールバックを待機しています。</p></body></html>";
}

std::string_view success_page() {
  // Never destroyed: a connection may still be answered while the process exits.
  static const std::string& page = *new std::string(
      make_page("認証完了", "✅", "認証が正常に完了しました。<br>このウィンドウを閉じてアプリに戻ってください。",
                "#667eea", "#764ba2", 3000));
  return page;
}

std::string_view error_page() {
  // Built once and never freed, like the success page.
  static const std::string& page = *new std::string(make_page(
      "認証エラー", "❌", "認証中にエラーが発生しました。<br>このウィンドウを閉じてアプリに戻り、再度お試しください。",
      "#ff6b6b", "#ee5a24", 5000));
  return page;
}

}  // namespace veltrin_lib::features::oauth
