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

  boost::asio::awaitable<std::expected<ApiResponse, std::string>> send_request(
      HttpMethod method, std::string_view path, std::optional<Json> body,
      http_client::Headers headers) const;

  boost::asio::awaitable<std::expected<ApiResponse, std::string>> post_with_auth(
      std::string_view path, std::string_view token, Json body) const;
  boost::asio::awaitable<std::expected<ApiResponse, std::string>> get_with_auth(
      std::string_view path, std::string_view token) const;
  boost::asio::awaitable<std::expected<ApiResponse, std::string>> request_with_auth(
      std::string_view path, std::string_view token, Json body) const;
  boost::asio::awaitable<std::expected<ApiResponse, std::string>> delete_with_auth(
      std::string_view path, std::string_view token) const;

  boost::asio::awaitable<std::expected<ApiAuthResponse, std::string>> refresh_jwt(
      std::string refresh_token) const;
  boost::asio::awaitable<bool> verify_token(std::string token) const;
  boost::asio::awaitable<std::expected<ApiAuthResponse, std::string>> exchange_google_code(
      std::string code, std::string state, std::string code_verifier, std::string redirect_uri) const;

 private:
  ApiClient(std::string base_url, http_client::HttpClient client)
      : base_url_(std::move(base_url)), client_(std::move(client)) {}

  std::string base_url_;
  std::chrono::milliseconds retry_delay_{1000};
  http_client::HttpClient client_;
  std::uint32_t max_retries_ = 1;
};

}  // namespace veltrin_lib::shared::api_client
