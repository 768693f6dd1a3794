#pragma once
// Google sign-in through the product's authentication API: the API issues the authorisation
// address, the state and the PKCE verifier; this side supplies the loopback redirect, opens the
// browser, receives the redirect and exchanges the code for the product's tokens.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include <boost/describe/class.hpp>

#include "features/oauth/session/config.hpp"
#include "features/oauth/session/session.hpp"
#include "features/oauth/session/token_manager.hpp"
#include "features/oauth/signin/server.hpp"
#include "shared/app_handle.hpp"
#include "shared/http_client.hpp"
#include "shared/json.hpp"

namespace veltrin_lib::shared::ipc {
class CommandTable;
}

namespace veltrin_lib::features::oauth {

struct LoginResponse {
  bool success = true;
  std::string message;
  std::optional<std::string> auth_url;
};
BOOST_DESCRIBE_STRUCT(LoginResponse, (), (success, message, auth_url))
void to_json(shared::Json& j, const LoginResponse& response);

// Seams for tests; the defaults are the production ones.
struct SigninOptions {
  SettingsSource settings;  // OAuthConfigManager's when empty
  CallbackServerOptions server;
  // How long the completion task waits for the browser's redirect.
  std::chrono::milliseconds callback_limit{300000};
};

// Starts the callback server, asks the API for the authorisation address, stores the sign-in
// keys, opens the browser and leaves the rest to a detached completion task, which reports the
// outcome with exactly one "auth-success" or "auth-error" event and stops the server.
boost::asio::awaitable<std::expected<LoginResponse, std::string>> start_google_login_via_api(
    std::shared_ptr<shared::AppHandle> app, shared::http_client::SharedHttpClient http, SigninOptions options = {});

// Completes a sign-in with a code and state obtained elsewhere; the state must be the stored one.
boost::asio::awaitable<std::expected<TokenResponse, std::string>> handle_google_callback_via_api(
    std::shared_ptr<shared::AppHandle> app, shared::http_client::SharedHttpClient http, std::string code,
    std::string state, SigninOptions options = {});

namespace signin {
// Adds the sign-in and Google token commands to the table.
void register_commands(shared::ipc::CommandTable& table);
}  // namespace signin

}  // namespace veltrin_lib::features::oauth
