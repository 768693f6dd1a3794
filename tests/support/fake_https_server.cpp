#include "support/fake_https_server.hpp"

#include <atomic>
#include <sstream>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace test_support {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequal(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& [n, v] : headers) count += iequal(n, name) ? 1 : 0;
  return count;
}

FakeResponse FakeResponse::json(unsigned status, std::string body) {
  FakeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

struct FakeHttpsServer::Impl {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  mutable std::mutex mutex;
  std::deque<FakeResponse> queue;
  Handler handler;
  std::vector<RecordedRequest> recorded;
  std::chrono::milliseconds latency{0};
  std::atomic<std::size_t> accepted{0};
  std::atomic<std::size_t> handshakes{0};
  std::atomic<std::size_t> resumed{0};
  std::vector<std::thread> threads;

  FakeResponse answer_for(const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    recorded.push_back(request);
    FakeResponse r;
    if (!queue.empty()) {
      r = std::move(queue.front());
      queue.pop_front();
    } else if (handler) {
      r = handler(request);
    } else {
      r = FakeResponse::json(404, R"({"error":"not found"})");
    }
    r.delay += latency;
    return r;
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), tls);
    beast::error_code ec;
    co_await stream.async_handshake(asio::ssl::stream_base::server,
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    ++handshakes;
    if (SSL_session_reused(stream.native_handle()) == 1) ++resumed;
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      co_await http::async_read(stream, buffer, req, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      RecordedRequest recorded_request;
      recorded_request.method = std::string(req.method_string());
      recorded_request.target = std::string(req.target());
      for (const auto& field : req) {
        recorded_request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      recorded_request.body = req.body();
      FakeResponse answer = answer_for(recorded_request);
      if (answer.delay.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, answer.delay);
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      if (answer.drop_connection) {
        beast::get_lowest_layer(stream).socket().close(ec);
        co_return;
      }
      http::response<http::string_body> res{static_cast<http::status>(answer.status), req.version()};
      for (const auto& [n, v] : answer.headers) res.set(n, v);
      res.body() = answer.body;
      res.prepare_payload();
      res.keep_alive(req.keep_alive());
      // Head and body in one write, so the answer leaves in one TLS record and one segment.
      std::ostringstream text;
      text << res;
      const std::string wire = std::move(text).str();
      co_await asio::async_write(stream, asio::buffer(wire), asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !req.keep_alive()) co_return;
    }
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      ++accepted;
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

FakeHttpsServer::FakeHttpsServer(bool trusted) : impl_(std::make_unique<Impl>()) {
  std::string dir = TEST_TLS_DIR;
  std::string name = trusted ? "server" : "untrusted";
  impl_->tls.use_certificate_chain_file(dir + "/" + name + ".pem");
  impl_->tls.use_private_key_file(dir + "/" + name + ".key", asio::ssl::context::pem);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  // Several threads, so that a burst of handshakes is not served one after another.
  for (int i = 0; i < 4; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

FakeHttpsServer::~FakeHttpsServer() {
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

std::uint16_t FakeHttpsServer::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string FakeHttpsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port()); }

void FakeHttpsServer::enqueue(FakeResponse response) {
  std::lock_guard lock(impl_->mutex);
  impl_->queue.push_back(std::move(response));
}

void FakeHttpsServer::set_handler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

void FakeHttpsServer::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(impl_->mutex);
  impl_->latency = latency;
}

std::size_t FakeHttpsServer::connections_accepted() const { return impl_->accepted.load(); }
std::size_t FakeHttpsServer::handshakes() const { return impl_->handshakes.load(); }
std::size_t FakeHttpsServer::resumed_handshakes() const { return impl_->resumed.load(); }

std::uint16_t unused_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

}  // namespace test_support
