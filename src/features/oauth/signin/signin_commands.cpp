// The page's entry points for the sign-in and the Google token set.
#include "features/oauth/session/token_manager.hpp"
#include "features/oauth/signin/signin.hpp"
#include "shared/command_body.hpp"

namespace veltrin_lib::features::oauth::signin {
namespace {

using shared::AppHandle;
using shared::http_client::SharedHttpClient;

}  // namespace

// start_google_login_via_api is registered without SigninOptions, so the defaults apply: the
// production settings source, the default callback server options and a 300000 ms (five-minute)
// wait for the browser's redirect.
void register_commands(shared::ipc::CommandTable& table) {
  using namespace shared::ipc;
  table.add("start_google_login_via_api", with_app<[](std::shared_ptr<AppHandle> app, SharedHttpClient http) {
              return start_google_login_via_api(std::move(app), std::move(http));
            }>);
  // The page must pass code and state as text arguments, read in that order, before the callback
  // is attempted with the default SigninOptions.
  table.add(
      "handle_google_callback_via_api",
      with_app_args<in_order<text_arg<"code">, text_arg<"state">>,
                    [](std::shared_ptr<AppHandle> app, SharedHttpClient http, std::string code, std::string state) {
                      return handle_google_callback_via_api(std::move(app), std::move(http), std::move(code),
                                                            std::move(state));
                    }>);
  // These four token commands take no page arguments and need neither the app handle nor the HTTP
  // client.
  table.add("get_login_status_detailed", answer<[] { return get_login_status_detailed(); }>);
  table.add("refresh_token", answer<[] { return refresh_token(); }>);
  table.add("auto_refresh_token", answer<[] { return auto_refresh_token(); }>);
  table.add("check_token_expiry", answer<[] { return check_token_expiry(); }>);
  // handle_token_refresh_failure receives only the page's errorMessage text, with no app handle or
  // HTTP client.
  table.add("handle_token_refresh_failure", with_args<text_arg<"errorMessage">, handle_token_refresh_failure>);
}

}  // namespace veltrin_lib::features::oauth::signin
