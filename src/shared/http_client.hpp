#pragma once
// HTTPS client over libcurl. One worker thread drives one curl multi handle per client; callers
// co_await a request and resume on their own executor, so no runtime thread ever waits on I/O.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace veltrin_lib::shared::http_client {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ClientSettings {
  std::chrono::milliseconds timeout{30000};                    // whole request
  std::optional<std::chrono::milliseconds> connect_timeout{};  // curl's default when unset
  std::string user_agent{};                                    // none sent when empty
  long max_idle_connections = 5;
  bool follow_redirects = true;
  long max_redirects = 10;
};

struct Request {
  std::string method = "GET";  // GET, POST, PUT, DELETE, HEAD
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  std::optional<std::chrono::milliseconds> timeout;  // replaces the client's for this request
  bool decompress = false;                           // ask for and decode compressed answers
  // Called on the client's worker thread while the body arrives; total is unknown without a length.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

struct Response {
  std::uint16_t status = 0;
  Headers headers;  // names as received
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

enum class ErrorKind {
  Builder,  // the request could not be built (bad URL, bad header value)
  Connect,  // no connection: refused, unreachable, name not resolved, TLS handshake failed
  Timeout,
  Request,  // the request failed while being sent
  Body,     // the answer's body failed
  Decode,   // the answer could not be decoded
  Redirect,
};

struct HttpError {
  ErrorKind kind;
  std::string description;  // one line, e.g. "error sending request for url (https://…)"
  std::string detail;       // the transport's own reason, for diagnostics
};

// Reason phrase of a standard status code, or "<unknown status code>".
std::string_view reason_phrase(std::uint16_t status);
// "404 Not Found"
std::string status_text(std::uint16_t status);

class HttpClient {
 public:
  static std::expected<HttpClient, std::string> create(ClientSettings settings);

  // Copies share one connection pool and one worker.
  boost::asio::awaitable<std::expected<Response, HttpError>> send(Request request) const;

  const ClientSettings& settings() const;

  struct Impl;

 private:
  explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

// A header value that would let a caller smuggle extra header lines.
bool header_value_is_safe(std::string_view value);

// One name or value of an application/x-www-form-urlencoded body or query: letters, digits and
// "*-._" as they are, a space as "+", every other byte percent-encoded.
std::string form_encode(std::string_view text);

// The one client every product-API call shares.
class SharedHttpClient {
 public:
  static constexpr const char* kUserAgent = "quorvel-log-desktop/1.0";
  // Fails with "HTTPクライアントの作成に失敗しました: {}".
  static std::expected<SharedHttpClient, std::string> create();
  // One of other settings, for tests that need, say, a short time-out.
  static SharedHttpClient wrapping(HttpClient client) { return SharedHttpClient(std::move(client)); }

  const HttpClient& client() const { return client_; }

 private:
  explicit SharedHttpClient(HttpClient client) : client_(std::move(client)) {}
  HttpClient client_;
};

}  // namespace veltrin_lib::shared::http_client
