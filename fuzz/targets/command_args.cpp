// A message from the page as the bridge reads it, then every kind of argument the commands read
// from its payload.
#include <functional>

#include "features/config/service.hpp"
#include "features/oauth/session/config.hpp"
#include "shared/command_args.hpp"
#include "shared/user_profile.hpp"
#include "shell/bridge.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ipc = veltrin_lib::shared::ipc;
  using veltrin_lib::shared::Json;
  // Input the bridge cannot parse as a message ends here; only parsed calls reach the argument
  // readers.
  auto call = veltrin_lib::shell::bridge::parse_message(fuzz_support::text_of(data, size));
  if (!call) return 0;
  // Each read below asks for a name of a given kind; missing names or wrong types come back as
  // errors, which are discarded along with the values.
  ipc::Args args(call->command, call->payload);
  (void)args.text("name");
  (void)args.optional_text("unit");
  (void)args.i64("id");
  (void)args.optional_i64("categoryId");
  (void)args.i32("sortOrder");
  (void)args.optional_number("value");
  (void)args.optional_u16("statusCode");
  // Each object read passes a list of key names together with one of the application's readers, so
  // those readers also run on fuzzed objects taken from the payload.
  const std::function<std::expected<veltrin_lib::shared::UserProfile, std::string>(const Json&)> profile =
      &veltrin_lib::shared::read_user_profile;
  (void)args.object<veltrin_lib::shared::UserProfile>(
      "user", {"id", "email", "name", "picture", "verified_email", "locale"}, profile);
  const std::function<std::expected<veltrin_lib::features::config::UserConfig, std::string>(const Json&)> config =
      veltrin_lib::features::config::read_user_config;
  (void)args.object<veltrin_lib::features::config::UserConfig>(
      "config", {"user_id", "user_name", "turso_database_url", "turso_auth_token", "auto_sync"}, config);
  const std::function<std::expected<veltrin_lib::features::oauth::OAuthConfig, std::string>(const Json&)> oauth =
      veltrin_lib::features::oauth::read_oauth_config;
  (void)args.object<veltrin_lib::features::oauth::OAuthConfig>(
      "oauth", {"client_id", "auth_url", "token_url", "api_base_url", "scopes", "test_mode"}, oauth);
  return 0;
}
