#pragma once
// JSON over HTTPS to the product's APIs with one retry for failures that may pass.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "shared/http_client.hpp"
#include "shared/json.hpp"
#include "shared/user_profile.hpp"

namespace veltrin_lib::shared::api_client {

enum class HttpMethod { Get, Post, Put, Delete };
std::string_view method_name(HttpMethod method);  // "Get", "Post", "Put", "Delete"

// What went wrong with a call, for decisions; `message` is the text shown and logged.
enum class ApiErrorKind {
  NoAnswer,  // the request failed without an HTTP answer, for a reason other than the two below
  Timeout,
  Connection,    // no connection to the server
  Unauthorized,  // 401
  Forbidden,     // 403
  ClientError,   // any other 4xx
  ServerError,   // 5xx, or any other status that is neither 2xx nor 4xx
  Undecodable,   // a 2xx answer whose body is no JSON
};

struct ApiError {
  ApiErrorKind kind = ApiErrorKind::NoAnswer;
  std::uint16_t status = 0;  // 0 when there was no answer
  std::string message;
};

// The API itself refused the call (any 4xx): trying again with the same input cannot pass.
bool is_refusal(ApiErrorKind kind);

struct ApiResponse {
  Json data;
  std::uint16_t status = 0;
};

struct ApiAuthResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::uint64_t expires_in = 0;
  std::string token_type;
  std::optional<UserProfile> user;
};
// Field-by-field reading with the defaults of the authentication API's token answer.
ApiAuthResponse read_auth_response(const Json& answer, std::uint64_t default_expires_in);

// A body for logging: every string under access_token, refresh_token, code, code_verifier,
// state or auth_url (whose query carries the state), at any depth, shown only as its length.
std::string redacted_body(const Json& body);

// Every call is a coroutine: co_await it in the expression that makes it, so that the texts
// given as views outlive it.
class ApiClient {
 public:
  // new_api_client: fails with "APIサーバーのURLはHTTPS必須です" unless the URL begins "https://".
  static std::expected<ApiClient, std::string> create(std::string base_url,
                                                      const http_client::SharedHttpClient& shared);

  const std::string& base_url() const { return base_url_; }
  std::string url_for(std::string_view path) const;

  boost::asio::awaitable<std::expected<ApiResponse, ApiError>> send_request(HttpMethod method, std::string_view path,
                                                                            std::optional<Json> body,
                                                                            http_client::Headers headers) const;

  boost::asio::awaitable<std::expected<ApiResponse, ApiError>> post_with_auth(std::string_view path,
                                                                              std::string_view token, Json body) const;
  boost::asio::awaitable<std::expected<ApiResponse, ApiError>> get_with_auth(std::string_view path,
                                                                             std::string_view token) const;
  boost::asio::awaitable<std::expected<ApiResponse, ApiError>> request_with_auth(std::string_view path,
                                                                                 std::string_view token,
                                                                                 Json body) const;
  boost::asio::awaitable<std::expected<ApiResponse, ApiError>> delete_with_auth(std::string_view path,
                                                                                std::string_view token) const;

  boost::asio::awaitable<std::expected<ApiAuthResponse, ApiError>> refresh_jwt(std::string refresh_token) const;
  boost::asio::awaitable<bool> verify_token(std::string token) const;
  boost::asio::awaitable<std::expected<ApiAuthResponse, ApiError>> exchange_google_code(std::string code,
                                                                                        std::string state,
                                                                                        std::string code_verifier,
                                                                                        std::string redirect_uri) const;

 private:
  ApiClient(std::string base_url, http_client::HttpClient client)
      : base_url_(std::move(base_url)), client_(std::move(client)) {}

  std::string base_url_;
  std::chrono::milliseconds retry_delay_{1000};
  http_client::HttpClient client_;
  std::uint32_t max_retries_ = 1;
};

}  // namespace veltrin_lib::shared::api_client
