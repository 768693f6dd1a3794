/*
 * Starts a sign-in through the API server and completes it either on the loopback callback server
 * or through an explicit call that passes code and state. start_google_login_via_api loads
 * settings, starts a CallbackServer, posts its redirect URI to the API, stores the returned state
 * and verifier together with the redirect URI and port, opens the browser, then hands the server
 * to a detached wait_for_oauth_callback task. That task runs complete_sign_in, which waits for the
 * redirect, checks state, exchanges the code, checks the token, stores it, and then emits exactly
 * one event before stopping the server. handle_google_callback_via_api checks its inputs against
 * the stored values instead of a waiting server.
 */
#include "features/oauth/signin/signin.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "features/oauth/oauth_names.hpp"
#include "features/oauth/signin/callback_validator.hpp"
#include "shared/api_client.hpp"
#include "shared/logging.hpp"
#include "shared/secure_storage.hpp"

namespace veltrin_lib::features::oauth {
using namespace names;
namespace {

using shared::api_client::ApiAuthResponse;
using shared::api_client::HttpMethod;

constexpr std::string_view kTarget = kCommandsTarget;
constexpr const char* kLoginStartedMessage =
    "APIサーバー経由で認証URLが開かれました。ブラウザで認証を完了してください。";
constexpr const char* kLoginDoneMessage = "APIサーバー経由でログインが完了しました";

// The name and payload passed to app->emit; only auth_error and auth_success build one, so the
// page sees "auth-error" or "auth-success".
struct Event {
  std::string name;
  Json payload;
};

// For example, auth_error("APIエラー", "x") gives the payload {"error": "APIエラー", "details": "x"}.
Event auth_error(std::string_view title, std::string_view details) {
  Json payload = Json::object();
  payload["error"] = title;
  payload["details"] = details;
  return {"auth-error", std::move(payload)};
}

Event auth_success(const std::optional<UserProfile>& user) {
  Json payload = Json::object();
  // A missing profile still yields a success event, with "user" set to JSON null.
  payload["user"] = user ? Json(*user) : Json(nullptr);
  payload["message"] = kLoginDoneMessage;
  return {"auth-success", std::move(payload)};
}

// Gives nullopt when the value is not an object, the key is absent or the member is not a string;
// for example, {"state": 5} gives nullopt, which the callers turn into "" through value_or.
std::optional<std::string> text_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// What the completion task carries over from the start.
struct PendingSignIn {
  // Every field is held by value, so the detached task does not depend on the frame of
  // start_google_login_via_api, which has already returned.
  std::shared_ptr<shared::AppHandle> app;
  std::string api_base_url;
  std::string state;
  std::string code_verifier;
  std::string redirect_uri;
  SharedHttpClient http;
  std::chrono::milliseconds callback_limit;
};

// From the redirect to the stored tokens; the event that tells the page how it ended.
asio::awaitable<Event> complete_sign_in(CallbackServer& server, const PendingSignIn& pending) {
  // Errors here are the server's own strings, such as a timeout after callback_limit or a closed
  // channel.
  auto waiting = server.wait_for_result(pending.callback_limit);
  auto result = co_await std::move(waiting);
  if (!result) {
    logging::error(kTarget, "コールバック待機エラー: {}", result.error());
    co_return auth_error("コールバックエラー", result.error());
  }
  // The validator rejected the redirect; its message is used, or a generic text when it gave none.
  if (!result->success) {
    logging::error(kTarget, "コールバック検証エラー: {}", debug_optional(result->error_message));
    co_return auth_error("認証エラー", result->error_message.value_or("不明なエラー"));
  }
  logging::info(kTarget, "APIサーバー経由認証: コールバック受信成功");

  // This compares an optional with a string, so a callback without state fails even when
  // pending.state is "", because nullopt never equals a string.
  if (result->state != pending.state) {
    logging::error(kTarget, "無効なstateパラメータです（CSRF攻撃の可能性）");
    co_return auth_error("セキュリティエラー", "無効なstateパラメータです");
  }

  auto client = ApiClient::create(pending.api_base_url, pending.http);
  if (!client) {
    logging::error(kTarget, "APIクライアントの作成に失敗: {}", client.error());
    co_return auth_error("APIエラー", fmt::format("APIクライアントの作成に失敗: {}", client.error()));
  }

  // The state is known to be present after the check above; a missing code is sent as "".
  auto exchange = client->exchange_google_code(result->code.value_or(""), result->state.value_or(""),
                                               pending.code_verifier, pending.redirect_uri);
  auto answer = co_await std::move(exchange);
  if (!answer) {
    logging::error(kTarget, "APIサーバー経由のトークン交換に失敗: {}", answer.error().message);
    co_return auth_error("トークン交換エラー", answer.error().message);
  }
  logging::info(kTarget, "APIサーバー経由認証: トークン取得成功");

  if (!is_jwt_format(answer->access_token)) {
    logging::error(kTarget, "受信したトークンがJWT形式ではありません");
    co_return auth_error("トークン形式が無効です", "受信したトークンがJWT形式ではありません");
  }

  const SecureStorage store = SecureStorage::open();
  // Without the stored JWT the user is not signed in: report it instead of a success.
  if (auto saved = store.set_string(Key::ApiJwt, answer->access_token); !saved) {
    logging::error(kTarget, "トークンの保存に失敗: {}", saved.error());
    co_return auth_error("トークン保存エラー", saved.error());
  }
  // A failed refresh-token save is only logged; the sign-in still reports success because the JWT
  // is stored.
  if (answer->refresh_token) {
    if (auto saved = store.set_string(Key::JwtRefresh, *answer->refresh_token); saved) {
      logging::info(kTarget, "独自リフレッシュトークンを保存しました");
    } else {
      logging::error(kTarget, "リフレッシュトークンの保存に失敗: {}", saved.error());
    }
  }
  // The result of the profile save is ignored here, unlike in handle_google_callback_via_api.
  if (answer->user) {
    (void)store.save_user_profile(*answer->user);
  } else {
    logging::warn(kTarget, "ユーザープロフィールが取得できませんでしたが、認証は成功しました");
  }
  co_return auth_success(answer->user);
}

// Detached: emits exactly one event and stops the server on every path.
asio::awaitable<void> wait_for_oauth_callback(CallbackServer server, PendingSignIn pending) {
  // Each path below assigns it, either from complete_sign_in or from a caught exception.
  Event event;
  try {
    auto completion = complete_sign_in(server, pending);
    event = co_await std::move(completion);
  } catch (const std::exception& e) {
    logging::error(kTarget, "コールバック待機エラー: {}", e.what());
    event = auth_error("コールバックエラー", e.what());
  }
  try {
    // An emit failure is caught so the server is still stopped.
    pending.app->emit(event.name, event.payload);
  } catch (const std::exception& e) {
    logging::error(kTarget, "イベントの送信に失敗: {}", e.what());
  }
  // Its timeout result is ignored; the task ends and the server it owns goes with it.
  auto stopping = server.stop_callback_server();
  (void)co_await std::move(stopping);
}

}  // namespace

void to_json(Json& j, const LoginResponse& response) { write_members(j, response); }

asio::awaitable<std::expected<LoginResponse, std::string>> start_google_login_via_api(
    std::shared_ptr<shared::AppHandle> app, SharedHttpClient http, SigninOptions options) {
  auto settings = load_signin_settings(options.settings);
  if (!settings) co_return std::unexpected(std::move(settings.error()));

  CallbackServer server(options.server);
  auto starting = server.start_callback_server();
  auto port = co_await std::move(starting);
  if (!port) co_return std::unexpected(std::move(port.error()));
  const std::string redirect_uri = fmt::format("http://127.0.0.1:{}/callback", *port);

  // Until the browser step, leaving this scope discards the server, which ends its task.
  auto client = ApiClient::create(settings->api_base_url, http);
  if (!client) co_return std::unexpected(std::move(client.error()));

  Json body = Json::object();
  body["redirect_uri"] = redirect_uri;
  shared::http_client::Headers headers{{"Content-Type", "application/json"}};
  auto request = client->send_request(HttpMethod::Post, "auth/google/start", std::move(body), std::move(headers));
  auto started = co_await std::move(request);
  // This failure stops the server explicitly and waits for it, while other early returns rely on
  // the destructor's shutdown signal.
  if (!started) {
    auto stopping = server.stop_callback_server();
    (void)co_await std::move(stopping);
    logging::print_error_line(fmt::format("APIサーバー経由の認証開始に失敗: {}", started.error().message));
    co_return std::unexpected(fmt::format("APIサーバー経由の認証開始に失敗しました: {}", started.error().message));
  }

  // Only auth_url stays optional. A missing state or verifier becomes "" and is still stored and
  // used.
  const std::optional<std::string> auth_url = text_member(started->data, "auth_url");
  const std::string state = text_member(started->data, "state").value_or("");
  const std::string code_verifier = text_member(started->data, "code_verifier").value_or("");

  const SecureStorage store = SecureStorage::open();
  const std::array<std::pair<Key, std::string>, 4> keys{{{Key::OAuthState, state},
                                                         {Key::OAuthCodeVerifier, code_verifier},
                                                         {Key::OAuthRedirectUri, redirect_uri},
                                                         {Key::OAuthServerPort, std::to_string(*port)}}};
  for (const auto& [key, value] : keys) {
    // The first failed save ends the start; keys stored before it stay in storage.
    if (auto saved = store.set_string(key, value); !saved) co_return std::unexpected(std::move(saved.error()));
  }

  // The state is recorded before the browser opens, so a redirect cannot arrive before the server
  // knows it.
  server.register_state(state);

  // Without auth_url no browser is opened, yet the waiting task still starts and the response
  // carries no URL.
  if (auth_url) {
    if (auto opened = app->open_url(*auth_url); !opened) {
      auto stopping = server.stop_callback_server();
      (void)co_await std::move(stopping);
      co_return std::unexpected(fmt::format("ブラウザで認証URLを開けませんでした: {}", opened.error()));
    }
  }

  PendingSignIn pending{
      app, settings->api_base_url, state, code_verifier, redirect_uri, std::move(http), options.callback_limit};
  const auto executor = co_await asio::this_coro::executor;
  // The server moves into the detached task, which owns it from here on; this coroutine returns
  // without waiting for the redirect.
  asio::co_spawn(executor, wait_for_oauth_callback(std::move(server), std::move(pending)), asio::detached);

  co_return LoginResponse{true, kLoginStartedMessage, auth_url};
}

// Both stored values are read with get_string, where a storage error and an absent value are
// reported separately.
asio::awaitable<std::expected<TokenResponse, std::string>> handle_google_callback_via_api(
    std::shared_ptr<shared::AppHandle> app, SharedHttpClient http, std::string code, std::string state,
    SigninOptions options) {
  auto settings = load_signin_settings(options.settings);
  if (!settings) co_return std::unexpected(std::move(settings.error()));

  const SecureStorage store = SecureStorage::open();
  auto code_verifier = store.get_string(Key::OAuthCodeVerifier);
  if (!code_verifier) co_return std::unexpected(std::move(code_verifier.error()));
  if (!*code_verifier) {
    co_return std::unexpected(
        std::string("code_verifierが見つかりません。先にstart_google_login_via_apiを呼び出してください。"));
  }
  auto redirect_uri = store.get_string(Key::OAuthRedirectUri);
  if (!redirect_uri) co_return std::unexpected(std::move(redirect_uri.error()));
  if (!*redirect_uri) {
    co_return std::unexpected(
        std::string("redirect_uriが見つかりません。先にstart_google_login_via_apiを呼び出してください。"));
  }
  // Only the state this app's last sign-in received from the API may complete it.
  auto expected_state = store.get_string(Key::OAuthState);
  if (!expected_state) co_return std::unexpected(std::move(expected_state.error()));
  // A missing stored state is rejected as well as a mismatch, so no stored sign-in means no
  // completion.
  if (!*expected_state || **expected_state != state) {
    logging::error(kTarget, "無効なstateパラメータです（CSRF攻撃の可能性）");
    co_return std::unexpected(std::string("無効なstateパラメータです"));
  }

  auto client = ApiClient::create(settings->api_base_url, http);
  if (!client) co_return std::unexpected(std::move(client.error()));

  auto exchange = client->exchange_google_code(std::move(code), std::move(state), **code_verifier, **redirect_uri);
  auto answer = co_await std::move(exchange);
  if (!answer) {
    logging::error(kTarget, "APIサーバー経由の認証コールバック処理に失敗: {}", answer.error().message);
    // The failure is both emitted to the page and returned to the caller.
    const Event event = auth_error("APIサーバー経由の認証に失敗しました", answer.error().message);
    app->emit(event.name, event.payload);
    co_return std::unexpected(
        fmt::format("APIサーバー経由の認証コールバック処理に失敗しました: {}", answer.error().message));
  }

  const std::string& token = answer->access_token;
  // The count is dots plus one; for example, "a.b.c" gives 3. It is only logged, and is_jwt_format
  // decides.
  const std::size_t parts = static_cast<std::size_t>(std::count(token.begin(), token.end(), '.')) + 1;
  logging::info(kTarget, "受信したトークン長: {}", token.size());
  logging::info(kTarget, "トークンパート数: {}", parts);
  if (!is_jwt_format(token)) {
    logging::error(kTarget, "受信したトークンがJWT形式ではありません。長さ: {}, パート数: {}", token.size(), parts);
    const Event event =
        auth_error("トークン形式が無効です", "受信したトークンがJWT形式ではありません。再ログインしてください。");
    app->emit(event.name, event.payload);
    co_return std::unexpected(std::string("受信したトークンがJWT形式ではありません。再ログインしてください。"));
  }
  logging::info(kTarget, "JWTトークン形式の検証に成功しました");

  // Unlike complete_sign_in, a failed refresh-token or profile save here also fails the whole
  // call.
  if (auto saved = store.set_string(Key::ApiJwt, token); !saved) {
    co_return std::unexpected(std::move(saved.error()));
  }
  logging::info(kTarget, "JWTトークンを保存しました");
  if (answer->refresh_token) {
    if (auto saved = store.set_string(Key::JwtRefresh, *answer->refresh_token); !saved) {
      co_return std::unexpected(std::move(saved.error()));
    }
    logging::info(kTarget, "独自リフレッシュトークンを保存しました");
  }
  // auth-success is emitted only when a profile came back; without one the call still returns the
  // tokens but emits no event.
  if (answer->user) {
    if (auto saved = store.save_user_profile(*answer->user); !saved) {
      co_return std::unexpected(std::move(saved.error()));
    }
    const Event event = auth_success(answer->user);
    app->emit(event.name, event.payload);
  }

  // The unsigned expiry is clamped into int64; for example, 2^63 becomes 2^63−1.
  const auto expires_in =
      static_cast<std::int64_t>(std::min<std::uint64_t>(answer->expires_in, std::numeric_limits<std::int64_t>::max()));
  co_return TokenResponse{token, answer->refresh_token, expires_in, answer->token_type, ""};
}

}  // namespace veltrin_lib::features::oauth
