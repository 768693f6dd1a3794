#pragma once
// The profile and account calls: Google's People API, the stored profile, logout, and the
// user, event and sync calls to the product's authentication API. Every call to that API is
// authorised with the stored Google access token, never the product JWT.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <boost/describe/class.hpp>

#include "features/oauth/lockout/security.hpp"
#include "shared/dispatcher.hpp"
#include "shared/http_client.hpp"
#include "shared/json.hpp"
#include "shared/user_profile.hpp"

namespace veltrin_lib::features::oauth {

namespace account {

// Adds the profile and account commands to the table.
void register_commands(shared::ipc::CommandTable& table);

using security::WallClock;
using shared::Json;
using shared::UserProfile;
using shared::http_client::SharedHttpClient;

inline constexpr const char* kPeopleApiUrl = "https://people.googleapis.com/v1/people/me";
inline constexpr const char* kPersonFields = "names,emailAddresses,photos,locales";

struct SyncResult {
  bool success = false;
  std::uint32_t synced_records = 0;
  std::uint32_t failed_records = 0;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(SyncResult, (), (success, synced_records, failed_records, message))
void to_json(Json& j, const SyncResult& r);

struct ApiServerStatus {
  bool is_reachable = false;
  bool auth_valid = false;
  std::string base_url;
  std::chrono::system_clock::time_point last_check;
  std::optional<std::uint64_t> response_time_ms;  // never measured
};
BOOST_DESCRIBE_STRUCT(ApiServerStatus, (), (is_reachable, auth_valid, base_url, last_check, response_time_ms))
void to_json(Json& j, const ApiServerStatus& s);

// Endpoints and the clock; the production values by default.
struct AccountSettings {
  std::string people_api_url = kPeopleApiUrl;
  WallClock wall = std::chrono::system_clock::now;
};

// The People API's answer as a profile; the first missing value gives its text.
std::expected<UserProfile, std::string> profile_from_people_answer(const Json& answer);

// fetch_google_user_info (also the whole of fetch_user_profile): one GET with a client of its own.
boost::asio::awaitable<std::expected<UserProfile, std::string>> fetch_google_user_info(std::string access_token,
                                                                                       AccountSettings settings = {});

boost::asio::awaitable<std::expected<UserProfile, std::string>> get_and_save_user_profile(
    const SharedHttpClient& http, AccountSettings settings = {});

// The stored profile, or none.
std::expected<std::optional<UserProfile>, std::string> get_user_profile();

// Sends the logout event when a profile is stored, then removes every token and the profile in
// one write; fails only when that write fails.
boost::asio::awaitable<std::expected<void, std::string>> logout(const SharedHttpClient& http,
                                                                AccountSettings settings = {});

// send_user_to_api (also the whole of save_user_to_database).
boost::asio::awaitable<std::expected<void, std::string>> send_user_to_api(const SharedHttpClient& http,
                                                                          UserProfile profile,
                                                                          AccountSettings settings = {});

// send_login_event (also the whole of log_login_event).
boost::asio::awaitable<std::expected<void, std::string>> send_login_event(const SharedHttpClient& http,
                                                                          std::string user_id, std::string event_type,
                                                                          AccountSettings settings = {});

boost::asio::awaitable<std::expected<UserProfile, std::string>> get_user_from_database(const SharedHttpClient& http,
                                                                                       std::string user_id);

// Resolves with success false when the call fails; rejects only when it cannot be prepared.
boost::asio::awaitable<std::expected<SyncResult, std::string>> sync_with_api_server(const SharedHttpClient& http);

boost::asio::awaitable<std::expected<ApiServerStatus, std::string>> check_api_server_connectivity(
    const SharedHttpClient& http, AccountSettings settings = {});

// A text as one path segment: every byte but letters, digits, "-", ".", "_" and "~"
// percent-encoded, and a text of "." or ".." written as %2E or %2E%2E, so that neither a "/" nor a
// dot-segment reaches the URL.
std::string path_segment(std::string_view text);

}  // namespace account
}  // namespace veltrin_lib::features::oauth
