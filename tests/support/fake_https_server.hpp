#pragma once
// A scriptable HTTPS server on 127.0.0.1 with the test CA's certificate. Records every request.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
  std::size_t header_count(std::string_view name) const;
};

struct FakeResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::chrono::milliseconds delay{0};  // wait before answering
  bool drop_connection = false;        // close without any answer

  static FakeResponse json(unsigned status, std::string body);
};

class FakeHttpsServer {
 public:
  using Handler = std::function<FakeResponse(const RecordedRequest&)>;

  // trusted: a certificate signed by the test CA; otherwise a self-signed one nobody trusts.
  explicit FakeHttpsServer(bool trusted = true);
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "https://127.0.0.1:{port}"

  // Queued answers are used first, in order; then the handler; then 404.
  void enqueue(FakeResponse response);
  void set_handler(Handler handler);

  // Lets clients that ask for it speak HTTP/2 on new connections (HTTP/1.1 only by default).
  void offer_http2(bool offer = true);
  // Added before every answer, on top of the answer's own delay.
  void set_latency(std::chrono::milliseconds latency);

  std::vector<RecordedRequest> requests() const;
  std::size_t connections_accepted() const;
  std::size_t handshakes() const;          // TLS handshakes completed
  std::size_t resumed_handshakes() const;  // of those, ones that resumed an earlier session

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A loopback port on which nothing listens (bound then released).
std::uint16_t unused_port();

}  // namespace test_support
