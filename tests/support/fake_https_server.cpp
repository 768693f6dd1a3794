#include "support/fake_https_server.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include <nghttp2/nghttp2.h>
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
// Compares ASCII text ignoring case, so a header lookup for "content-type" matches "Content-Type".
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
}  // namespace

// Returns the first match only; header_count tells whether a name was sent more than once.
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

// Only the status, one Content-Type header and the body are set; delay and drop_connection keep
// their defaults.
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
  // Guards queue, handler, recorded and latency, which test threads change while connection
  // threads read them; the counters are atomics instead.
  mutable std::mutex mutex;
  std::deque<FakeResponse> queue;
  Handler handler;
  std::vector<RecordedRequest> recorded;
  std::chrono::milliseconds latency{0};
  std::atomic<std::size_t> accepted{0};
  std::atomic<std::size_t> handshakes{0};
  std::atomic<std::size_t> resumed{0};
  std::atomic<bool> http2{false};
  std::vector<std::thread> threads;

  // Each request is recorded before it is answered, even one whose answer drops the connection.
  // Queued answers are used first, in order, then the handler, then a JSON 404. The latency is
  // added to the answer's own delay, so a 50 ms delay with 100 ms latency waits 150 ms.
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
    // The stream takes the socket's executor, which is the connection's strand.
    beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), tls);
    beast::error_code ec;
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Counted only after a successful handshake; resumed counts those that reused a TLS session.
    ++handshakes;
    if (SSL_session_reused(stream.native_handle()) == 1) ++resumed;
    const unsigned char* protocol = nullptr;
    unsigned protocol_length = 0;
    SSL_get0_alpn_selected(stream.native_handle(), &protocol, &protocol_length);
    // Without an ALPN agreement the protocol is empty and the connection is served as HTTP/1.1.
    if (std::string_view(reinterpret_cast<const char*>(protocol), protocol_length) == "h2") {
      co_await serve_http2(stream);
      co_return;
    }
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
      // The delay holds up only this connection; other connections keep being served on their own
      // strands.
      if (answer.delay.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, answer.delay);
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      // Closes the connection with no response, after the delay.
      if (answer.drop_connection) {
        beast::get_lowest_layer(stream).socket().close(ec);
        co_return;
      }
      http::response<http::string_body> res{static_cast<http::status>(answer.status), req.version()};
      for (const auto& [n, v] : answer.headers) res.set(n, v);
      res.body() = answer.body;
      res.prepare_payload();
      // Keep-alive follows the request; the loop ends on a read or write error, or after answering
      // a request that did not keep the connection open.
      res.keep_alive(req.keep_alive());
      // Head and body in one write, so the answer leaves in one TLS record and one segment.
      std::ostringstream text;
      text << res;
      const std::string wire = std::move(text).str();
      co_await asio::async_write(stream, asio::buffer(wire), asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !req.keep_alive()) co_return;
    }
  }

  asio::awaitable<void> serve_http2(beast::ssl_stream<beast::tcp_stream>& stream);

  asio::awaitable<void> accept_loop() {
    for (;;) {
      beast::error_code ec;
      // Each connection on a strand of its own: its answers may be written while it reads.
      tcp::socket socket =
          co_await acceptor.async_accept(asio::make_strand(io), asio::redirect_error(asio::use_awaitable, ec));
      // Ends on the first accept error.
      if (ec) co_return;
      ++accepted;
      // Disables Nagle's algorithm, so small answers are sent without waiting; a failure here is
      // ignored.
      socket.set_option(tcp::no_delay(true), ec);
      auto executor = socket.get_executor();
      asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
    }
  }
};

namespace {

// One HTTP/2 connection: nghttp2 parses and frames, the coroutines read, answer and write.
struct Http2Connection : std::enable_shared_from_this<Http2Connection> {
  // Per-stream state: the request being read, then the answer body and how much of it nghttp2 has
  // already taken.
  struct Stream {
    RecordedRequest request;
    std::string body;  // the answer's
    std::size_t sent = 0;
  };

  // Refers to the stream owned by serve's coroutine frame; run must not return while a write still
  // uses it.
  beast::ssl_stream<beast::tcp_stream>& tls;
  std::function<FakeResponse(const RecordedRequest&)> answer_for;
  nghttp2_session* session = nullptr;
  std::map<std::int32_t, Stream> streams;
  // writing keeps flush to one writer at a time; closed stops reads, writes and late answers.
  bool writing = false;
  bool closed = false;

  Http2Connection(beast::ssl_stream<beast::tcp_stream>& s, std::function<FakeResponse(const RecordedRequest&)> a)
      : tls(s), answer_for(std::move(a)) {}
  ~Http2Connection() {
    if (session != nullptr) nghttp2_session_del(session);
  }

  // Turns nghttp2's user pointer, which start sets to this, back into the connection.
  static Http2Connection& of(void* user) { return *static_cast<Http2Connection*>(user); }

  void start() {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(
        callbacks, [](nghttp2_session*, const nghttp2_frame* frame, void* user) {
          // A HEADERS frame creates the stream's entry before any header arrives.
          if (frame->hd.type == NGHTTP2_HEADERS) of(user).streams[frame->hd.stream_id];
          return 0;
        });
    nghttp2_session_callbacks_set_on_header_callback(
        callbacks, [](nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_length,
                      const std::uint8_t* value, std::size_t value_length, std::uint8_t, void* user) {
          auto& request = of(user).streams[frame->hd.stream_id].request;
          std::string n(reinterpret_cast<const char*>(name), name_length);
          std::string v(reinterpret_cast<const char*>(value), value_length);
          // The :method and :path pseudo-headers fill method and target. Other pseudo-headers such
          // as :scheme and :authority are dropped, and regular headers are kept in arrival order.
          if (n == ":method") {
            request.method = std::move(v);
          } else if (n == ":path") {
            request.target = std::move(v);
          } else if (!n.starts_with(":")) {
            request.headers.emplace_back(std::move(n), std::move(v));
          }
          return 0;
        });
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        callbacks,
        [](nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t length, void* user) {
          of(user).streams[id].request.body.append(reinterpret_cast<const char*>(data), length);
          return 0;
        });
    nghttp2_session_callbacks_set_on_frame_recv_callback(
        callbacks, [](nghttp2_session*, const nghttp2_frame* frame, void* user) {
          // A request is complete at END_STREAM: on its HEADERS frame when it has no body,
          // otherwise on its last DATA frame.
          bool request_ends = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                              (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
          if (request_ends) of(user).answer(frame->hd.stream_id);
          return 0;
        });
    nghttp2_session_callbacks_set_on_stream_close_callback(
        callbacks, [](nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
          // Because the entry is erased here, respond looks the stream up again after its delay.
          of(user).streams.erase(id);
          return 0;
        });
    nghttp2_session_server_new(&session, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    // The server's SETTINGS, allowing 100 concurrent streams, is queued now and sent by the first
    // flush in run.
    nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, 1);
  }

  void answer(std::int32_t id) {
    // answer_for is called at once, so requests are recorded in the order their streams end.
    FakeResponse response = answer_for(streams[id].request);
    // Posted: nghttp2 must not be asked to send from inside its own callbacks.
    asio::post(tls.get_executor(), [self = shared_from_this(), id, r = std::move(response)]() mutable {
      // The shared pointer keeps the connection alive until the answer is sent or dropped.
      asio::co_spawn(self->tls.get_executor(), respond(self, id, std::move(r)), asio::detached);
    });
  }

  static asio::awaitable<void> respond(std::shared_ptr<Http2Connection> self, std::int32_t id, FakeResponse r) {
    beast::error_code ec;
    if (r.delay.count() > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, r.delay);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // After the delay the stream or the connection may be gone; the answer is then dropped.
    auto it = self->streams.find(id);
    if (self->closed || it == self->streams.end()) co_return;
    if (r.drop_connection) {
      self->closed = true;
      beast::get_lowest_layer(self->tls).socket().close(ec);
      co_return;
    }
    it->second.body = std::move(r.body);
    // Field names are lowercased, as HTTP/2 requires, and content-length is taken from the body's
    // size.
    std::vector<std::pair<std::string, std::string>> fields = {
        {":status", std::to_string(r.status)}, {"content-length", std::to_string(it->second.body.size())}};
    for (auto& [n, v] : r.headers) {
      std::string lower = n;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      fields.emplace_back(std::move(lower), v);
    }
    // The name-value pairs point into fields, which stays alive until nghttp2_submit_response has
    // copied them.
    std::vector<nghttp2_nv> nva;
    for (auto& [n, v] : fields) {
      nva.push_back({reinterpret_cast<std::uint8_t*>(n.data()), reinterpret_cast<std::uint8_t*>(v.data()), n.size(),
                     v.size(), NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider body{};
    // nghttp2 pulls the body in pieces of at most length bytes: a 40000-byte body read 16384 bytes
    // at a time goes out as 16384, 16384 and 7232 bytes, with EOF set on the last piece. An empty
    // body ends at once.
    body.read_callback = [](nghttp2_session*, std::int32_t stream_id, std::uint8_t* buffer, std::size_t length,
                            std::uint32_t* flags, nghttp2_data_source*, void* user) -> ssize_t {
      auto& stream = of(user).streams[stream_id];
      std::size_t n = std::min(length, stream.body.size() - stream.sent);
      std::memcpy(buffer, stream.body.data() + stream.sent, n);
      stream.sent += n;
      if (stream.sent == stream.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
      return static_cast<ssize_t>(n);
    };
    nghttp2_submit_response(self->session, id, nva.data(), nva.size(), &body);
    // The submit only queues the frames; flush writes them.
    co_await flush(self);
  }

  // Writes whatever nghttp2 has queued; one writer at a time, later callers leave it to it.
  static asio::awaitable<void> flush(std::shared_ptr<Http2Connection> self) {
    // A flush that is already writing picks up whatever was queued since, because it loops until
    // nghttp2 has nothing left.
    if (self->writing) co_return;
    self->writing = true;
    while (!self->closed) {
      std::string out;
      const std::uint8_t* data = nullptr;
      // Gathers everything nghttp2 has ready into one write.
      for (ssize_t n; (n = nghttp2_session_mem_send(self->session, &data)) > 0;) {
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
      }
      if (out.empty()) break;
      beast::error_code ec;
      co_await asio::async_write(self->tls, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
      // A failed write marks the connection closed, which ends this loop and run's read loop.
      if (ec) self->closed = true;
    }
    self->writing = false;
  }

  static asio::awaitable<void> run(std::shared_ptr<Http2Connection> self) {
    self->start();
    // Sends the server's preface and settings before reading anything.
    co_await flush(self);
    std::array<char, 16384> buffer;
    while (!self->closed) {
      beast::error_code ec;
      std::size_t n =
          co_await self->tls.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      // A negative result is a protocol error from nghttp2 and ends the connection.
      if (nghttp2_session_mem_recv(self->session, reinterpret_cast<const std::uint8_t*>(buffer.data()), n) < 0) break;
      co_await flush(self);
      // Stops once nghttp2 neither expects more input nor has output pending.
      if (nghttp2_session_want_read(self->session) == 0 && nghttp2_session_want_write(self->session) == 0) break;
    }
    self->closed = true;
    beast::error_code ec;
    beast::get_lowest_layer(self->tls).socket().close(ec);
    // The stream goes away with the caller's frame: no write may still be using it.
    while (self->writing) {
      // Polls every millisecond until any flush still writing has finished.
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }
};

}  // namespace

asio::awaitable<void> FakeHttpsServer::Impl::serve_http2(beast::ssl_stream<beast::tcp_stream>& stream) {
  // answer_for is reached through Impl, so HTTP/2 requests share the queue, the handler and the
  // record with HTTP/1.1.
  auto connection =
      std::make_shared<Http2Connection>(stream, [this](const RecordedRequest& r) { return answer_for(r); });
  co_await Http2Connection::run(connection);
}

FakeHttpsServer::FakeHttpsServer(bool trusted) : impl_(std::make_unique<Impl>()) {
  // trusted picks server.pem and server.key, otherwise untrusted.pem and untrusted.key, from the
  // directory given by TEST_TLS_DIR.
  std::string dir = TEST_TLS_DIR;
  std::string name = trusted ? "server" : "untrusted";
  impl_->tls.use_certificate_chain_file(dir + "/" + name + ".pem");
  impl_->tls.use_private_key_file(dir + "/" + name + ".key", asio::ssl::context::pem);
  // ALPN lists are length-prefixed protocol names. h2 is chosen only when offer_http2 has set the
  // flag and the client offers it; otherwise http/1.1 is chosen if offered. With neither, NOACK
  // lets the handshake finish without a protocol, which serve treats as HTTP/1.1.
  SSL_CTX_set_alpn_select_cb(
      impl_->tls.native_handle(),
      [](SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* in, unsigned in_length,
         void* arg) {
        auto* impl = static_cast<Impl*>(arg);
        static constexpr unsigned char kH2[] = {2, 'h', '2'};
        static constexpr unsigned char kH1[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
        unsigned char* chosen = nullptr;
        if (impl->http2 &&
            SSL_select_next_proto(&chosen, out_length, kH2, sizeof kH2, in, in_length) == OPENSSL_NPN_NEGOTIATED) {
          *out = chosen;
          return SSL_TLSEXT_ERR_OK;
        }
        if (SSL_select_next_proto(&chosen, out_length, kH1, sizeof kH1, in, in_length) == OPENSSL_NPN_NEGOTIATED) {
          *out = chosen;
          return SSL_TLSEXT_ERR_OK;
        }
        return SSL_TLSEXT_ERR_NOACK;
      },
      impl_.get());
  // Port 0 lets the system pick a free port, which port() reads back.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // The accept loop starts only once the threads below call run.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  // Several threads, so that a burst of handshakes is not served one after another.
  for (int i = 0; i < 4; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

// Stopping the io_context makes each thread's run return; joining them before impl_ is destroyed
// keeps them off freed state.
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

// The flag is read at each handshake, so it affects only connections made afterwards.
void FakeHttpsServer::offer_http2(bool offer) { impl_->http2 = offer; }

void FakeHttpsServer::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(impl_->mutex);
  impl_->latency = latency;
}

std::size_t FakeHttpsServer::connections_accepted() const { return impl_->accepted.load(); }
std::size_t FakeHttpsServer::handshakes() const { return impl_->handshakes.load(); }
std::size_t FakeHttpsServer::resumed_handshakes() const { return impl_->resumed.load(); }

// The acceptor closes when the function returns, so the port was free a moment ago but is not
// held.
std::uint16_t unused_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

}  // namespace test_support
