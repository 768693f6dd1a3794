/*
 * Calls the oauth account, lockout and connectivity commands through a CommandCaller built from
 * their three register_commands. The tests check registration, the argument error texts, and the
 * JSON shape of selected replies. The process-wide auth failure count is reset before and after
 * each test so lock-out state never passes between tests.
 */
#include <gtest/gtest.h>

#include "features/oauth/account/account.hpp"
#include "features/oauth/connectivity/connectivity.hpp"
#include "features/oauth/lockout/security.hpp"
#include "shared/secure_storage.hpp"
#include "support/app_support_test.hpp"
#include "support/command_caller.hpp"

namespace {
namespace ipc = veltrin_lib::shared::ipc;
namespace oauth = veltrin_lib::features::oauth;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::secure_storage::SecureStorage;

// Calls these modules' commands through the dispatcher, each test with a fresh token store and
// lock-out count.
class Commands : public test_support::AppSupportTest {
 protected:
  void SetUp() override { oauth::security::process_auth_failures().reset(); }
  void TearDown() override { oauth::security::process_auth_failures().reset(); }

  ipc::Reply call(std::string_view name, Json args = Json::object()) { return caller_.call(name, std::move(args)); }

  // table_ is kept alongside the caller so the registration test can look names up directly.
  std::shared_ptr<const ipc::CommandTable> table_ = test_support::table_of(
      oauth::account::register_commands, oauth::security::register_commands, oauth::connectivity::register_commands);
  test_support::CommandCaller caller_{table_};
};

// Each listed name must resolve in the table; a missing registration shows the name in the failure
// message.
TEST_F(Commands, EveryCommandOfTheseModulesIsRegistered) {
  for (auto name :
       {"fetch_user_profile", "get_and_save_user_profile", "logout", "get_user_profile", "save_user_to_database",
        "get_user_from_database", "log_login_event", "sync_with_api_server", "check_api_server_connectivity",
        "verify_no_database_credentials", "handle_auth_error", "record_auth_failure", "reset_auth_failure_count",
        "check_security_lockout", "check_network_connectivity", "handle_network_error", "switch_to_offline_mode",
        "switch_to_online_mode"}) {
    EXPECT_NE(table_->find(name), nullptr) << name;
  }
}

// Each case fails while the arguments are read, before the command body runs. The failures are a
// missing key, a status outside u16 in either direction, a wrong JSON type, and a user object
// without id. The last case passes an array where an argument object was expected, and it is read
// as having no keys.
TEST_F(Commands, ArgumentErrorsUseTheBridgesTexts) {
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"handle_auth_error", Json{{"errorType", "api_error"}},
       "invalid args `errorDetails` for command `handle_auth_error`: command handle_auth_error missing required key "
       "errorDetails"},
      {"handle_auth_error", Json{{"errorType", "api_error"}, {"errorDetails", "x"}, {"statusCode", 70000}},
       "invalid args `statusCode` for command `handle_auth_error`: invalid value: integer `70000`, expected u16"},
      {"handle_auth_error", Json{{"errorType", "api_error"}, {"errorDetails", "x"}, {"statusCode", -1}},
       "invalid args `statusCode` for command `handle_auth_error`: invalid value: integer `-1`, expected u16"},
      {"record_auth_failure", Json{{"errorType", 5}},
       "invalid args `errorType` for command `record_auth_failure`: invalid type: integer `5`, expected a string"},
      {"handle_network_error", Json{{"errorDetails", "x"}},
       "invalid args `operation` for command `handle_network_error`: command handle_network_error missing required "
       "key operation"},
      {"switch_to_offline_mode", Json::object(),
       "invalid args `reason` for command `switch_to_offline_mode`: command switch_to_offline_mode missing required "
       "key reason"},
      {"fetch_user_profile", Json{{"accessToken", nullptr}},
       "invalid args `accessToken` for command `fetch_user_profile`: invalid type: null, expected a string"},
      {"save_user_to_database", Json{{"user", Json{{"email", "e"}, {"name", "n"}}}},
       "invalid args `user` for command `save_user_to_database`: missing field `id`"},
      {"log_login_event", Json{{"userId", "1"}},
       "invalid args `eventType` for command `log_login_event`: command log_login_event missing required key "
       "eventType"},
      {"get_user_from_database", Json::array(),
       "invalid args `userId` for command `get_user_from_database`: command get_user_from_database missing required "
       "key userId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
  }
}

// A missing or null statusCode is treated as 500, which maps to SERVER_ERROR and appears in the
// technical message. 418 has no mapping of its own and gives UNKNOWN_HTTP_ERROR.
TEST_F(Commands, HandleAuthErrorWithoutStatusCountsAs500) {
  for (Json args : {Json{{"errorType", "token_exchange_failed"}, {"errorDetails", "d"}},
                    Json{{"errorType", "token_exchange_failed"}, {"errorDetails", "d"}, {"statusCode", nullptr}}}) {
    auto reply = call("handle_auth_error", args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["error_code"], "SERVER_ERROR");
    EXPECT_EQ((*reply)["technical_message"], "Token exchange failed with status 500: d");
  }
  auto teapot = call("handle_auth_error",
                     Json{{"errorType", "token_exchange_failed"}, {"errorDetails", "d"}, {"statusCode", 418}});
  ASSERT_TRUE(teapot);
  EXPECT_EQ((*teapot)["error_code"], "UNKNOWN_HTTP_ERROR");
}

// Four failures leave login open and the fifth crosses the limit. Its reply lists exactly these
// keys in this order and carries a lockout_until time as text. A check right after reports at
// least 1799 seconds left, allowing one second for elapsed time. The reset command returns null
// and brings the count back to zero.
TEST_F(Commands, LockoutCommandsShareTheProcessWideCount) {
  auto open = call("check_security_lockout");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->dump(),
            R"({"is_locked":false,"remaining_seconds":0,"failure_count":0,"message":"ログイン可能です。"})");

  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(call("record_auth_failure", Json{{"errorType", "refresh"}}));
  auto fifth = call("record_auth_failure", Json{{"errorType", "refresh"}});
  ASSERT_TRUE(fifth);
  std::vector<std::string> keys;
  for (const auto& [k, v] : fifth->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"is_violation", "failure_count", "lockout_until", "message",
                                            "requires_admin_intervention"}));
  EXPECT_EQ((*fifth)["failure_count"], 5);
  EXPECT_TRUE((*fifth)["lockout_until"].is_string());

  auto locked = call("check_security_lockout");
  ASSERT_TRUE(locked);
  EXPECT_EQ((*locked)["is_locked"], true);
  EXPECT_GE((*locked)["remaining_seconds"].get<std::uint64_t>(), 1799u);

  auto reset = call("reset_auth_failure_count");
  ASSERT_TRUE(reset);
  EXPECT_TRUE(reset->is_null());
  EXPECT_EQ((*call("check_security_lockout"))["failure_count"], 0);
}

// Commands with nothing stored return null, and logout succeeds on an empty store. The audit time
// is UTC ending in Z, and offline mode is written into secure storage. A timeout text is
// classified as Timeout.
TEST_F(Commands, NullAndRecordResults) {
  auto profile = call("get_user_profile");
  ASSERT_TRUE(profile);
  EXPECT_TRUE(profile->is_null());

  auto logout = call("logout");
  ASSERT_TRUE(logout) << logout.error();
  EXPECT_TRUE(logout->is_null());

  auto audit = call("verify_no_database_credentials");
  ASSERT_TRUE(audit);
  EXPECT_TRUE((*audit)["audit_timestamp"].get<std::string>().ends_with("Z"));

  auto offline = call("switch_to_offline_mode", Json{{"reason", "dns_failure"}});
  ASSERT_TRUE(offline) << offline.error();
  EXPECT_EQ((*offline)["is_offline"], true);
  EXPECT_TRUE(SecureStorage::open().read_store()->contains("offline_mode_info"));

  auto advice = call("handle_network_error", Json{{"errorDetails", "timeout"}, {"operation", "同期"}});
  ASSERT_TRUE(advice);
  EXPECT_EQ((*advice)["error_type"], "Timeout");
}

TEST_F(Commands, SaveUserReadsTheProfileAlsoFromAnArray) {
  // The arguments are read; the call then stops at the missing Google token.
  auto reply = call("save_user_to_database", Json{{"user", Json::array({"1", "e@x", "N", nullptr, true, nullptr})}});
  // The error is the missing-token message, so reaching it proves the array was accepted as a
  // profile in field order.
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "アクセストークンが見つかりません");
}

}  // namespace
