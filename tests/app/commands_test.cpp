/*
 * Checks that build_command_table joins the features' commands into a table holding exactly the 46
 * names listed here, with none missing and none extra, and that each name can be looked up. The
 * list is sorted before comparing, so only its contents matter, not the order in which it is
 * written.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// The page's whole command set: each feature adds its own, and together they are exactly these.
constexpr std::string_view kCommandNames[] = {
    "get_user_config",
    "set_user_config",
    "get_categories",
    "create_category",
    "update_category",
    "delete_category",
    "record",
    "get_work_status",
    "get_record_history",
    "update_record",
    "delete_record",
    "start_google_login_via_api",
    "handle_google_callback_via_api",
    "fetch_user_profile",
    "get_and_save_user_profile",
    "get_login_status",
    "get_login_status_detailed",
    "get_access_token",
    "logout",
    "refresh_token",
    "auto_refresh_token",
    "check_token_expiry",
    "handle_token_refresh_failure",
    "refresh_jwt_with_google_token",
    "auto_refresh_jwt_if_needed",
    "get_user_profile",
    "set_oauth_config",
    "get_oauth_config",
    "validate_oauth_config",
    "check_api_config_availability",
    "get_config_details",
    "save_user_to_database",
    "get_user_from_database",
    "log_login_event",
    "sync_with_api_server",
    "check_api_server_connectivity",
    "verify_no_database_credentials",
    "handle_auth_error",
    "record_auth_failure",
    "reset_auth_failure_count",
    "check_security_lockout",
    "check_network_connectivity",
    "handle_network_error",
    "switch_to_offline_mode",
    "switch_to_online_mode",
    "restore_session",
};

TEST(CommandTable, TheAssembledTableHoldsExactlyTheFortySixNames) {
  auto table = veltrin_lib::build_command_table();
  ASSERT_TRUE(table) << table.error();
  std::vector<std::string_view> expected(std::begin(kCommandNames), std::end(kCommandNames));
  // names() is compared with the sorted list, so the table must report its names in sorted order.
  std::sort(expected.begin(), expected.end());
  // This guards the literal list itself, so a name added to or dropped from it cannot go
  // unnoticed.
  ASSERT_EQ(expected.size(), 46u);
  EXPECT_EQ((*table)->names(), expected);
  EXPECT_EQ((*table)->size(), 46u);
  // Each name must also resolve through find, not only appear in names().
  for (auto name : expected) EXPECT_NE((*table)->find(name), nullptr) << name;
}

}  // namespace
