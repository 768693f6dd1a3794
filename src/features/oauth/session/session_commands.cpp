// The page's entry points for the sign-in settings and the session.
#include "features/oauth/session/config.hpp"
#include "features/oauth/session/session.hpp"
#include "shared/command_body.hpp"

namespace veltrin_lib::features::oauth::session {
namespace {

using shared::http_client::SharedHttpClient;

// Reads the "config" argument as an OAuthConfig, handing args.object the six member names together
// with read_oauth_config as the reader; a failure comes back as the error text.
std::expected<OAuthConfig, std::string> config_argument(const shared::ipc::Args& args) {
  // read_oauth_config is bound to a std::function of exactly the reader type that args.object is
  // given here.
  const std::function<std::expected<OAuthConfig, std::string>(const shared::Json&)> reader = read_oauth_config;
  return args.object<OAuthConfig>(
      "config", {"client_id", "auth_url", "token_url", "api_base_url", "scopes", "test_mode"}, reader);
}

}  // namespace

// The lambdas wrapped by with_client take the SharedHttpClient and move it into the session call;
// those wrapped by with_args take the OAuthConfig that config_argument has read.
void register_commands(shared::ipc::CommandTable& table) {
  using namespace shared::ipc;
  // Wrapped in a lambda so get_login_status runs with its default SessionOptions, that is, the
  // production clock and settings.
  table.add("get_login_status", answer<[] { return get_login_status(); }>);
  // get_access_token takes no arguments, so it is passed to answer as it is.
  table.add("get_access_token", answer<get_access_token>);
  table.add("refresh_jwt_with_google_token",
            with_client<[](SharedHttpClient http) { return refresh_jwt_with_google_token(std::move(http)); }>);
  table.add("auto_refresh_jwt_if_needed",
            with_client<[](SharedHttpClient http) { return auto_refresh_jwt_if_needed(std::move(http)); }>);
  table.add("set_oauth_config",
            with_args<config_argument, [](const OAuthConfig& config) { return set_oauth_config(config); }>);
  table.add("get_oauth_config", answer<[] { return get_oauth_config(); }>);
  // Shares config_argument with set_oauth_config, so both commands read the same argument.
  table.add("validate_oauth_config",
            with_args<config_argument, [](const OAuthConfig& config) { return validate_oauth_config(config); }>);
  table.add("check_api_config_availability", answer<[] { return check_api_config_availability(); }>);
  table.add("get_config_details", answer<[] { return get_config_details(); }>);
  table.add("restore_session", with_client<[](SharedHttpClient http) { return restore_session(std::move(http)); }>);
}

}  // namespace veltrin_lib::features::oauth::session
