// Command bodies of the profile and account calls.
#include "features/oauth/account/account.hpp"
#include "shared/command_body.hpp"

namespace veltrin_lib::features::oauth::account {
namespace {

// Reads the "user" argument as an object, handing args.object the six profile field names and
// read_user_profile as the reader; a failure comes back as the error string.
std::expected<UserProfile, std::string> user_argument(const shared::ipc::Args& args) {
  return args.object<UserProfile>("user", {"id", "email", "name", "picture", "verified_email", "locale"},
                                  &shared::read_user_profile);
}

}  // namespace

// Each command name is bound to a wrapper whose shape follows its callable: answer takes neither
// arguments nor client, with_args passes only the parsed arguments, with_client passes only the
// shared HTTP client, and command_body passes the client followed by the parsed arguments.
void register_commands(shared::ipc::CommandTable& table) {
  using namespace shared::ipc;
  table.add(
      "fetch_user_profile",
      with_args<text_arg<"accessToken">, [](std::string token) { return fetch_google_user_info(std::move(token)); }>);
  table.add("get_and_save_user_profile",
            with_client<[](const SharedHttpClient& http) { return get_and_save_user_profile(http); }>);
  table.add("logout", with_client<[](const SharedHttpClient& http) { return logout(http); }>);
  table.add("get_user_profile", answer<get_user_profile>);
  table.add("save_user_to_database", command_body<user_argument, [](const SharedHttpClient& http, UserProfile user) {
              return send_user_to_api(http, std::move(user));
            }>);
  table.add("get_user_from_database", command_body<text_arg<"userId">, get_user_from_database>);
  // in_order hands the two text arguments to the lambda in the listed order, userId first and then
  // eventType.
  table.add("log_login_event", command_body<in_order<text_arg<"userId">, text_arg<"eventType">>,
                                            [](const SharedHttpClient& http, std::string user_id, std::string event) {
                                              return send_login_event(http, std::move(user_id), std::move(event));
                                            }>);
  table.add("sync_with_api_server", with_client<sync_with_api_server>);
  table.add("check_api_server_connectivity",
            with_client<[](const SharedHttpClient& http) { return check_api_server_connectivity(http); }>);
}

}  // namespace veltrin_lib::features::oauth::account
