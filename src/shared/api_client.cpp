/*
 * Sends JSON requests to one HTTPS base URL through a shared HTTP client and turns each outcome
 * into either a parsed JSON answer or an ApiError. send_request is the single path every typed
 * call goes through: it builds the request, tries up to max_retries_ + 1 times with a growing
 * pause, and stops at once on a 2xx or a 4xx. Transport failures and non-2xx, non-4xx statuses are
 * the ones retried. At debug level headers and bodies are logged with secrets masked by the
 * redaction helpers. The auth helpers add bearer or plain JSON headers and read token answers
 * field by field with fixed defaults.
 */
#include "shared/api_client.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "shared/debug_form.hpp"
#include "shared/logging.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::shared::api_client {
namespace asio = boost::asio;
using http_client::Headers;

namespace {

constexpr const char* kTarget = "veltrin_lib::shared::api_client";

// The upper-case verb put on the wire, unlike method_name's mixed-case form used in logs; the
// trailing return only covers a value outside the four enumerators.
std::string_view wire_method(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

// Folds only A–Z, so "content-type" matches "Content-Type" while non-ASCII bytes must match
// exactly; ranges::equal also returns false when the lengths differ.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Values that must never reach a log line. The start answer's auth_url carries the state in
// its query, so it counts as one.
bool is_secret_key(std::string_view key) {
  return key == "access_token" || key == "refresh_token" || key == "code" || key == "code_verifier" || key == "state" ||
         key == "auth_url";
}

// Rebuilds the value recursively. Only a string directly under a secret key is masked:
// {"data":{"access_token":"abc"}} keeps "data" and masks "abc", while "code": 42 stays 42 and an
// object under a secret key is still walked key by key.
Json redacted(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (is_secret_key(it.key()) && it.value().is_string()) {
        out[it.key()] = strict_json::secret_mask(it.value().get_ref<const std::string&>());
      } else {
        out[it.key()] = redacted(it.value());
      }
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(redacted(element));
    return out;
  }
  return value;
}

// [("Authorization", "Bearer ***(12文字)"), ("Content-Type", "application/json")]
std::string headers_for_log(const Headers& headers) {
  std::string out = "[";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const auto& [name, value] = headers[i];
    std::string shown = value;
    // The name is matched case-insensitively, so "authorization" is masked too.
    if (ascii_iequal(name, "Authorization")) {
      // Only the part after the first space is masked, so the scheme stays readable; a value with
      // no space is masked whole.
      auto blank = value.find(' ');
      shown = blank == std::string::npos
                  ? strict_json::secret_mask(value)
                  : value.substr(0, blank) + " " + strict_json::secret_mask(std::string_view(value).substr(blank + 1));
    }
    if (i > 0) out += ", ";
    out += fmt::format("({}, {})", debug_form::text(name), debug_form::text(shown));
  }
  return out + "]";
}

// An extra log line for the transport failure kind. Builder and Redirect have none, so for them
// only the description from transport_error is logged.
std::optional<std::string_view> failure_kind_line(http_client::ErrorKind kind) {
  using http_client::ErrorKind;
  switch (kind) {
    case ErrorKind::Timeout: return "タイムアウトエラー";
    case ErrorKind::Connect: return "接続エラー - サーバーに接続できません";
    case ErrorKind::Request: return "リクエスト構築エラー";
    case ErrorKind::Body: return "レスポンスボディエラー";
    case ErrorKind::Decode: return "デコードエラー";
    case ErrorKind::Builder:
    case ErrorKind::Redirect: return std::nullopt;
  }
  return std::nullopt;
}

// A status outside 2xx; 4xx are refusals, everything else may pass on the next attempt.
ApiError status_error(std::uint16_t status) {
  // 401 and 403 are checked before the 4xx range so they get their own kinds and fixed messages.
  if (status == 401) return {ApiErrorKind::Unauthorized, status, "認証に失敗しました。トークンが無効です"};
  if (status == 403) return {ApiErrorKind::Forbidden, status, "アクセスが拒否されました"};
  if (status >= 400 && status <= 499) {
    return {ApiErrorKind::ClientError, status, fmt::format("クライアントエラー: {}", http_client::status_text(status))};
  }
  // Every remaining status lands here, including 1xx and 3xx as well as 5xx, e.g. 302 becomes
  // ServerError and is retried.
  return {ApiErrorKind::ServerError, status, fmt::format("サーバーエラー: {}", http_client::status_text(status))};
}

ApiError transport_error(const http_client::HttpError& failure) {
  using http_client::ErrorKind;
  // Only Timeout and Connect keep their own kinds; every other transport kind becomes NoAnswer.
  // Status 0 marks that no HTTP answer came back.
  const ApiErrorKind kind = failure.kind == ErrorKind::Timeout   ? ApiErrorKind::Timeout
                            : failure.kind == ErrorKind::Connect ? ApiErrorKind::Connection
                                                                 : ApiErrorKind::NoAnswer;
  return {kind, 0, "リクエストエラー: " + failure.description};
}

Headers bearer_headers(std::string_view token) {
  // Content-Type is already present, so send_request adds no second one.
  return {{"Authorization", fmt::format("Bearer {}", token)}, {"Content-Type", "application/json"}};
}

Headers json_headers() { return {{"Content-Type", "application/json"}}; }

// A missing key or a non-string value gives the fallback, e.g. "id": 5 yields "".
std::string text_or(const Json& object, const char* key, std::string fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::optional<std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

}  // namespace

bool is_refusal(ApiErrorKind kind) {
  // send_request returns these at once, without another attempt.
  return kind == ApiErrorKind::Unauthorized || kind == ApiErrorKind::Forbidden || kind == ApiErrorKind::ClientError;
}

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "Get";
    case HttpMethod::Post: return "Post";
    case HttpMethod::Put: return "Put";
    case HttpMethod::Delete: return "Delete";
  }
  return "Get";
}

std::string redacted_body(const Json& body) { return dump_compact(redacted(body)); }

// The defaults are set first, so a non-object answer still yields an empty access_token, the given
// expires_in and "Bearer".
ApiAuthResponse read_auth_response(const Json& answer, std::uint64_t default_expires_in) {
  ApiAuthResponse result;
  result.expires_in = default_expires_in;
  result.token_type = "Bearer";
  if (!answer.is_object()) return result;
  result.access_token = text_or(answer, "access_token", "");
  result.refresh_token = optional_text(answer, "refresh_token");
  // Only a non-negative integer replaces the default: -5, 3.5 or "60" leave it as given.
  if (auto it = answer.find("expires_in"); it != answer.end() && it->is_number_integer()) {
    if (it->is_number_unsigned()) result.expires_in = it->get<std::uint64_t>();
    else if (it->get<std::int64_t>() >= 0) result.expires_in = static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  result.token_type = text_or(answer, "token_type", "Bearer");
  // A present "user" key always produces a profile; if its value is not an object, every field
  // keeps UserProfile's default.
  if (auto it = answer.find("user"); it != answer.end()) {
    const Json& user = *it;
    UserProfile profile;
    if (user.is_object()) {
      profile.id = text_or(user, "id", "");
      profile.email = text_or(user, "email", "");
      profile.name = text_or(user, "name", "");
      profile.picture = optional_text(user, "picture");
      profile.locale = optional_text(user, "locale");
      if (auto v = user.find("verified_email"); v != user.end() && v->is_boolean())
        profile.verified_email = v->get<bool>();
    }
    result.user = std::move(profile);
  }
  return result;
}

std::expected<ApiClient, std::string> ApiClient::create(std::string base_url,
                                                        const http_client::SharedHttpClient& shared) {
  if (!base_url.starts_with("https://")) return std::unexpected(std::string("APIサーバーのURLはHTTPS必須です"));
  return ApiClient(std::move(base_url), shared.client());
}

std::string ApiClient::url_for(std::string_view path) const {
  std::string_view base = base_url_;
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}/{}", base, path);
}

asio::awaitable<std::expected<ApiResponse, ApiError>> ApiClient::send_request(HttpMethod method, std::string_view path,
                                                                              std::optional<Json> body,
                                                                              Headers headers) const {
  const std::string url = url_for(path);
  logging::info(kTarget, "APIリクエスト開始: {} {}", method_name(method), url);
  // The guard keeps the masked header and body texts from being built when debug output is off.
  if (logging::enabled(kTarget, logging::Level::Debug)) {
    logging::debug(kTarget, "リクエストヘッダー: {}", headers_for_log(headers));
    if (body) logging::debug(kTarget, "リクエストボディ: {}", redacted_body(*body));
  }
  std::optional<std::string> payload;
  // Serialized once and reused for every attempt; the logged copy is a separate masked version.
  if (body) payload = dump_compact(*body);
  // Decided once, case-insensitively, so a caller's own Content-Type is never doubled.
  const bool has_content_type =
      std::ranges::any_of(headers, [](const auto& header) { return ascii_iequal(header.first, "Content-Type"); });

  std::optional<ApiError> last_error;
  std::optional<http_client::Response> answer;
  // With max_retries_ at 1 there are at most two attempts; the loop always runs at least once.
  for (std::uint32_t attempt = 0; attempt <= max_retries_; ++attempt) {
    logging::debug(kTarget, "HTTPリクエスト試行 {}/{}", attempt + 1, max_retries_ + 1);
    // Rebuilt on each attempt because the request is moved into send.
    http_client::Request request;
    request.method = std::string(wire_method(method));
    request.url = url;
    request.headers = headers;
    if (payload) {
      request.body = payload;
      // The JSON Content-Type is added only when there is a body and the caller gave none.
      if (!has_content_type) request.headers.emplace_back("Content-Type", "application/json");
    }
    auto result = co_await client_.send(std::move(request));
    ApiError error;
    if (result) {
      const auto status = result->status;
      logging::debug(kTarget, "HTTPレスポンス受信: status={}", http_client::status_text(status));
      if (status >= 200 && status <= 299) {
        answer = std::move(*result);
        break;
      }
      error = status_error(status);
      // A 4xx returns at once: repeating the same input cannot pass.
      if (is_refusal(error.kind)) {
        if (error.kind == ApiErrorKind::Unauthorized) logging::error(kTarget, "認証エラー: 401 Unauthorized");
        else if (error.kind == ApiErrorKind::Forbidden) logging::error(kTarget, "認可エラー: 403 Forbidden");
        else logging::error(kTarget, "{}", error.message);
        co_return std::unexpected(std::move(error));
      }
      logging::warn(kTarget, "{} - リトライします", error.message);
    } else {
      error = transport_error(result.error());
      logging::error(kTarget, "{}", error.message);
      if (auto kind = failure_kind_line(result.error().kind)) logging::error(kTarget, "{}", *kind);
    }
    // Kept so that, when every attempt fails, the error reported is that of the last attempt.
    last_error = std::move(error);
    // No pause after the final attempt.
    if (attempt < max_retries_) {
      // The pause grows linearly with the attempt: with the 1000 ms delay, the first retry waits
      // 1000 ms and a second would wait 2000 ms.
      const auto pause = retry_delay_ * (attempt + 1);
      logging::info(kTarget, "{}ms後にリトライします", pause.count());
      asio::steady_timer timer(co_await asio::this_coro::executor, pause);
      // A wait error is dropped; the loop simply goes on to the next attempt.
      boost::system::error_code ignored;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  }

  if (!answer) {
    // Every failed attempt sets last_error, so the fallback message is used only if none was
    // recorded.
    auto final_error = last_error.value_or(ApiError{ApiErrorKind::NoAnswer, 0, "不明なエラーが発生しました"});
    logging::error(kTarget, "全てのリトライが失敗しました: {}", final_error.message);
    co_return std::unexpected(std::move(final_error));
  }

  logging::info(kTarget, "APIレスポンス受信: status={}", answer->status);
  // A body that does not parse comes back as a discarded value and is reported as Undecodable with
  // the 2xx status; it is not retried.
  Json data = parse_bounded(answer->body, nullptr, false);
  if (data.is_discarded()) {
    ApiError error{ApiErrorKind::Undecodable, answer->status,
                   "レスポンスの解析に失敗しました: error decoding response body"};
    logging::error(kTarget, "{}", error.message);
    co_return std::unexpected(std::move(error));
  }
  if (logging::enabled(kTarget, logging::Level::Debug)) {
    logging::debug(kTarget, "レスポンスボディ: {}", redacted_body(data));
  }
  co_return ApiResponse{std::move(data), answer->status};
}

asio::awaitable<std::expected<ApiResponse, ApiError>> ApiClient::post_with_auth(std::string_view path,
                                                                                std::string_view token,
                                                                                Json body) const {
  co_return co_await send_request(HttpMethod::Post, path, std::move(body), bearer_headers(token));
}

asio::awaitable<std::expected<ApiResponse, ApiError>> ApiClient::get_with_auth(std::string_view path,
                                                                               std::string_view token) const {
  co_return co_await send_request(HttpMethod::Get, path, std::nullopt, bearer_headers(token));
}

asio::awaitable<std::expected<ApiResponse, ApiError>> ApiClient::request_with_auth(std::string_view path,
                                                                                   std::string_view token,
                                                                                   Json body) const {
  // Sends PUT with the bearer token and body.
  co_return co_await send_request(HttpMethod::Put, path, std::move(body), bearer_headers(token));
}

asio::awaitable<std::expected<ApiResponse, ApiError>> ApiClient::delete_with_auth(std::string_view path,
                                                                                  std::string_view token) const {
  co_return co_await send_request(HttpMethod::Delete, path, std::nullopt, bearer_headers(token));
}

// The refresh token goes in the body with plain JSON headers, not as a bearer header; an answer
// without expires_in gets 86400.
asio::awaitable<std::expected<ApiAuthResponse, ApiError>> ApiClient::refresh_jwt(std::string refresh_token) const {
  Json body = Json::object();
  body["refresh_token"] = std::move(refresh_token);
  auto response = co_await send_request(HttpMethod::Post, "auth/jwt/refresh", std::move(body), json_headers());
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return read_auth_response(response->data, 86400);
}

// Any failure, whether a refusal, a server error or a failed connection after the retries, gives
// false; the answer body is not looked at.
asio::awaitable<bool> ApiClient::verify_token(std::string token) const {
  auto response = co_await post_with_auth("api/v1/auth/verify", token, Json::object());
  co_return response.has_value();
}

// All four values go in the JSON body; the masked logging covers each of them. An answer without
// expires_in gets 3600.
asio::awaitable<std::expected<ApiAuthResponse, ApiError>> ApiClient::exchange_google_code(
    std::string code, std::string state, std::string code_verifier, std::string redirect_uri) const {
  Json body = Json::object();
  body["code"] = std::move(code);
  body["code_verifier"] = std::move(code_verifier);
  body["redirect_uri"] = std::move(redirect_uri);
  body["state"] = std::move(state);
  auto response = co_await send_request(HttpMethod::Post, "auth/google/callback", std::move(body), json_headers());
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return read_auth_response(response->data, 3600);
}

}  // namespace veltrin_lib::shared::api_client
