/*
 * Implements the account calls: fetching the Google profile through the People API, storing it,
 * logging out, and the user, event, sync and health calls to the authentication API. The user,
 * event and sync calls go through prepare_account_call, which pairs an ApiClient for the
 * configured base URL with the stored Google access token. get_and_save_user_profile chains an
 * expiry check, token verification, the People API fetch and the local save. It then uploads the
 * profile and records a login event, but failures in those two steps are only printed, and the
 * locally saved profile is still returned. Small JSON helpers read members defensively, yielding
 * null or nullopt instead of throwing on absent or mistyped values.
 */
#include "features/oauth/account/account.hpp"

#include <fmt/format.h>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "features/oauth/session/config.hpp"
#include "shared/api_client.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"
#include "shared/secure_storage.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::features::oauth::account {
using shared::json_records::writer::write_members;
namespace http = shared::http_client;
namespace logging = shared::logging;
using shared::api_client::ApiClient;
using shared::secure_storage::format_expires_at;
using shared::secure_storage::SecureStorage;

namespace {

constexpr const char* kNoAccessToken = "アクセストークンが見つかりません";

#ifdef __APPLE__
// Sent as client_info.platform in every event; any non-Apple build reports linux.
constexpr const char* kClientPlatform = "macos";
#else
constexpr const char* kClientPlatform = "linux";
#endif

// The member under key of an object; null when absent or when the value is no object.
const Json* member(const Json& object, std::string_view key) {
  // A non-object yields null, so callers can chain lookups on nested values without checking kinds
  // first.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  // A present value that is not a string counts as absent.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The first element of a non-empty array member; null otherwise.
const Json* first_element(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_array() || value->empty()) return nullptr;
  return &value->front();
}

// Only a real boolean true counts; the string "true" or the number 1 give false.
bool is_true(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

// Unsigned and non-negative signed integers are cut to their low 32 bits, so 4294967297 gives 1.
// Negatives, floats, other kinds and absence all give 0.
std::uint32_t low_32_bits_of_count(const Json& answer, std::string_view key) {
  const Json* value = member(answer, key);
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(value->get<std::int64_t>());
  }
  return 0;
}

// What every account call needs: the authentication API's client and the stored Google token.
struct AccountCall {
  ApiClient client;
  std::string access_token;
};

// Fails with the config manager's, the storage's or the client's text, and a readable store with
// no token gives kNoAccessToken. Unlike get_and_save_user_profile, this does not check the token's
// expiry.
std::expected<AccountCall, std::string> prepare_account_call(const SharedHttpClient& http) {
  auto manager = OAuthConfigManager::create();
  if (!manager) return std::unexpected(manager.error());
  auto config = get_oauth_config_from_env(*manager);
  auto token = SecureStorage::open().load_google_token_info();
  if (!token) return std::unexpected(token.error());
  if (!*token) return std::unexpected(std::string(kNoAccessToken));
  auto client = ApiClient::create(config.api_base_url, http);
  if (!client) return std::unexpected(client.error());
  return AccountCall{std::move(*client), std::move((*token)->access_token)};
}

}  // namespace

void to_json(Json& j, const SyncResult& r) { write_members(j, r); }

void to_json(Json& j, const ApiServerStatus& s) { write_members(j, s); }

std::string path_segment(std::string_view text) {
  // A dot segment would move up the path, so its dots are escaped as well.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  // For example, "a/b c" becomes "a%2Fb%20c", while "..x" stays as it is because only the
  // whole-dot texts are special.
  return boost::urls::encode(text, boost::urls::unreserved_chars);
}

std::expected<UserProfile, std::string> profile_from_people_answer(const Json& answer) {
  UserProfile profile;
  auto resource_name = text_member(answer, "resourceName");
  if (!resource_name) return std::unexpected(std::string("ユーザーIDが見つかりません"));
  // For example, a resourceName of "people/123" gives the id "123"; any other prefix is refused.
  constexpr std::string_view kPrefix = "people/";
  if (!resource_name->starts_with(kPrefix)) return std::unexpected(std::string("無効なresourceNameフォーマットです"));
  profile.id = resource_name->substr(kPrefix.size());

  // Only the first names entry is used. An empty or missing array, or a first entry without a
  // string displayName, fails.
  const Json* name = first_element(answer, "names");
  auto display_name = name ? text_member(*name, "displayName") : std::nullopt;
  if (!display_name) return std::unexpected(std::string("ユーザー名が見つかりません"));
  profile.name = std::move(*display_name);

  const Json* email = first_element(answer, "emailAddresses");
  if (email == nullptr) return std::unexpected(std::string("メールアドレスが見つかりません"));
  auto address = text_member(*email, "value");
  if (!address) return std::unexpected(std::string("メールアドレスの値が見つかりません"));
  profile.email = std::move(*address);
  // The email value is required, but verified_email falls back to false when metadata or its
  // verified flag is missing or not a boolean true.
  const Json* metadata = member(*email, "metadata");
  profile.verified_email = metadata != nullptr && is_true(member(*metadata, "verified"));

  // Photo and locale are optional: a missing array or a missing value leaves them empty.
  const Json* photo = first_element(answer, "photos");
  profile.picture = photo ? text_member(*photo, "url") : std::nullopt;
  const Json* locale = first_element(answer, "locales");
  profile.locale = locale ? text_member(*locale, "value") : std::nullopt;
  return profile;
}

boost::asio::awaitable<std::expected<UserProfile, std::string>> fetch_google_user_info(std::string access_token,
                                                                                       AccountSettings settings) {
  // A client of its own with the HTTP client's default settings, for this one request.
  auto client = http::HttpClient::create(http::ClientSettings{});
  if (!client) co_return std::unexpected(fmt::format("Google People APIリクエストに失敗しました: {}", client.error()));
  http::Request request;
  request.method = "GET";
  // The form-encoded field list is appended as a query to people_api_url, which tests can replace.
  request.url = fmt::format("{}?personFields={}", settings.people_api_url, http::form_encode(kPersonFields));
  request.headers = {{"Authorization", "Bearer " + access_token}};
  auto sending = client->send(std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) {
    co_return std::unexpected(fmt::format("Google People APIリクエストに失敗しました: {}", answer.error().description));
  }
  // Any status outside 2xx fails with the status text and the raw body.
  if (answer->status < 200 || answer->status > 299) {
    co_return std::unexpected(
        fmt::format("Google People APIエラー ({}): {}", http::status_text(answer->status), answer->body));
  }
  auto parsed = shared::strict_json::parse(answer->body);
  if (!parsed) co_return std::unexpected(fmt::format("ユーザー情報レスポンスの解析に失敗しました: {}", parsed.error()));
  // The profile checks run on the strictly parsed value, and the first missing field decides the
  // error text.
  co_return profile_from_people_answer(parsed->value);
}

boost::asio::awaitable<std::expected<UserProfile, std::string>> get_and_save_user_profile(const SharedHttpClient& http,
                                                                                          AccountSettings settings) {
  auto manager = OAuthConfigManager::create();
  if (!manager) co_return std::unexpected(manager.error());
  auto config = get_oauth_config_from_env(*manager);

  auto store = SecureStorage::open();
  // The same store handle is used again below to save the profile.
  auto token = store.load_google_token_info();
  if (!token) co_return std::unexpected(token.error());
  if (!*token) co_return std::unexpected(std::string(kNoAccessToken));
  // A token with 300 s or less left counts as expired.
  if (!((*token)->expires_at > settings.wall() + std::chrono::seconds(300))) {
    // For example, a token expiring exactly 300 s after wall() fails the strict comparison, while
    // one expiring at 301 s passes.
    co_return std::unexpected(std::string("アクセストークンが期限切れです。再ログインしてください。"));
  }
  auto client = ApiClient::create(config.api_base_url, http);
  if (!client) co_return std::unexpected(client.error());
  // The same copy is used both for verification and for the People API request.
  const std::string access_token = (*token)->access_token;
  auto verifying = client->verify_token(access_token);
  // A false verification result ends the call before any People API request is made.
  if (!co_await std::move(verifying)) {
    co_return std::unexpected(std::string("アクセストークンが無効です。再ログインしてください。"));
  }
  auto fetching = fetch_google_user_info(access_token, settings);
  auto profile = co_await std::move(fetching);
  if (!profile) co_return std::unexpected(profile.error());
  // The profile is saved locally before any upload, so a failed upload still leaves it stored.
  if (auto saved = store.save_user_profile(*profile); !saved) co_return std::unexpected(saved.error());

  auto sending = send_user_to_api(http, *profile, settings);
  auto sent = co_await std::move(sending);
  // An upload failure is printed and the profile returned as success; the login event is then
  // skipped.
  if (!sent) {
    logging::print_error_line(fmt::format("APIサーバー経由でのユーザー情報保存に失敗しました: {}", sent.error()));
    logging::print_line("オフラインモードとして動作を継続します（ローカルキャッシュを使用）");
    co_return *profile;
  }
  logging::print_line("ユーザー情報をAPIサーバー経由でデータベースに保存しました");
  auto recording = send_login_event(http, profile->id, "login_success", settings);
  auto event = co_await std::move(recording);
  // A failed login event is only printed.
  if (!event) logging::print_error_line(fmt::format("ログイン履歴の記録に失敗しました: {}", event.error()));
  co_return *profile;
}

std::expected<std::optional<UserProfile>, std::string> get_user_profile() {
  // A storage failure is both printed and returned; a missing profile is a success with no value.
  auto profile = SecureStorage::open().load_user_profile();
  if (!profile) {
    logging::print_line(fmt::format("❌ ユーザープロフィールの取得に失敗: {}", profile.error()));
    return std::unexpected(profile.error());
  }
  if (!*profile) {
    logging::print_line("⚠️ ユーザープロフィールが保存されていません");
  } else {
    logging::print_line(fmt::format("✅ ユーザープロフィールを取得: {} ({})", (*profile)->name, (*profile)->email));
  }
  return profile;
}

boost::asio::awaitable<std::expected<void, std::string>> logout(const SharedHttpClient& http,
                                                                AccountSettings settings) {
  auto store = SecureStorage::open();
  // The event goes first: it is authorised with the Google token that is removed below.
  if (auto profile = store.load_user_profile(); profile && *profile) {
    auto recording = send_login_event(http, (*profile)->id, "logout", settings);
    auto sent = co_await std::move(recording);
    if (!sent) logging::print_error_line(fmt::format("ログアウトイベントの記録に失敗しました: {}", sent.error()));
  }
  // One write for everything, so that a failure leaves no half-ended session behind.
  auto removed = store.remove_keys(shared::token_keys::kSessionKeys);
  if (!removed) co_return std::unexpected(removed.error());
  logging::print_line("🗑️ トークンをクリアしました: google");
  logging::print_line("ログアウトが完了しました。全てのトークンとキャッシュがクリアされました。");
  co_return std::expected<void, std::string>{};
}

boost::asio::awaitable<std::expected<void, std::string>> send_user_to_api(const SharedHttpClient& http,
                                                                          UserProfile profile,
                                                                          AccountSettings settings) {
  auto call = prepare_account_call(http);
  if (!call) co_return std::unexpected(call.error());
  Json body = profile;
  // The profile is written with its own to_json, and updated_at is then added as the current wall
  // time in the storage's expiry format.
  body["updated_at"] = format_expires_at(settings.wall());
  auto sending = call->client.post_with_auth("api/v1/users", call->access_token, std::move(body));
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(std::move(sent.error().message));
  co_return std::expected<void, std::string>{};
}

boost::asio::awaitable<std::expected<void, std::string>> send_login_event(const SharedHttpClient& http,
                                                                          std::string user_id, std::string event_type,
                                                                          AccountSettings settings) {
  auto call = prepare_account_call(http);
  if (!call) co_return std::unexpected(call.error());
  Json body = Json::object();
  body["user_id"] = std::move(user_id);
  body["event_type"] = std::move(event_type);
  body["timestamp"] = format_expires_at(settings.wall());
  // version is a fixed text, not read from the build.
  body["client_info"] = Json{{"platform", kClientPlatform}, {"version", "1.0.0"}};
  auto sending = call->client.post_with_auth("api/v1/events", call->access_token, std::move(body));
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(std::move(sent.error().message));
  co_return std::expected<void, std::string>{};
}

boost::asio::awaitable<std::expected<UserProfile, std::string>> get_user_from_database(const SharedHttpClient& http,
                                                                                       std::string user_id) {
  auto call = prepare_account_call(http);
  if (!call) co_return std::unexpected(call.error());
  // user_id is escaped as one segment, so "a/b" becomes "a%2Fb" and cannot add a path level.
  const std::string path = "api/v1/users/" + path_segment(user_id);
  auto getting = call->client.get_with_auth(path, call->access_token);
  auto answer = co_await std::move(getting);
  if (!answer) co_return std::unexpected(std::move(answer.error().message));
  // data must carry string id, email and name; they are checked in that order, and the first one
  // missing names the error.
  const Json& data = answer->data;
  UserProfile profile;
  auto id = text_member(data, "id");
  if (!id) co_return std::unexpected(std::string("ユーザーIDが見つかりません"));
  auto email = text_member(data, "email");
  if (!email) co_return std::unexpected(std::string("メールアドレスが見つかりません"));
  auto name = text_member(data, "name");
  if (!name) co_return std::unexpected(std::string("ユーザー名が見つかりません"));
  profile.id = std::move(*id);
  profile.email = std::move(*email);
  profile.name = std::move(*name);
  profile.picture = text_member(data, "picture");
  // picture and locale stay empty when absent or not strings, and verified_email is false unless
  // it is a boolean true.
  profile.verified_email = is_true(member(data, "verified_email"));
  profile.locale = text_member(data, "locale");
  co_return profile;
}

boost::asio::awaitable<std::expected<SyncResult, std::string>> sync_with_api_server(const SharedHttpClient& http) {
  auto call = prepare_account_call(http);
  if (!call) co_return std::unexpected(call.error());
  // The sync is triggered with an empty JSON object as the body.
  auto syncing = call->client.post_with_auth("api/v1/sync", call->access_token, Json::object());
  auto answer = co_await std::move(syncing);
  // The failure still resolves, with zero counts and a message that ends with the error text.
  if (!answer) {
    const std::string& text = answer.error().message;
    logging::print_error_line(fmt::format("APIサーバーとの同期に失敗しました: {}", text));
    co_return SyncResult{false, 0, 0, fmt::format("同期に失敗しました。ローカルキャッシュを使用します: {}", text)};
  }
  const Json& data = answer->data;
  SyncResult result;
  const Json* success = member(data, "success");
  // success is false unless data holds a boolean true. Counts go through low_32_bits_of_count, and
  // the message falls back to a fixed text when it is missing or not a string.
  result.success = success != nullptr && success->is_boolean() && success->get<bool>();
  result.synced_records = low_32_bits_of_count(data, "synced_records");
  result.failed_records = low_32_bits_of_count(data, "failed_records");
  result.message = text_member(data, "message").value_or("同期完了");
  logging::print_line(fmt::format("APIサーバーとの同期が完了しました: {}", result.message));
  co_return result;
}

boost::asio::awaitable<std::expected<ApiServerStatus, std::string>> check_api_server_connectivity(
    const SharedHttpClient& http, AccountSettings settings) {
  auto manager = OAuthConfigManager::create();
  if (!manager) co_return std::unexpected(manager.error());
  auto config = get_oauth_config_from_env(*manager);
  auto client = ApiClient::create(config.api_base_url, http);
  if (!client) co_return std::unexpected(client.error());

  ApiServerStatus status;
  status.base_url = client->base_url();
  // Health without authorisation and without the retry rule.
  http::Request health;
  health.method = "GET";
  health.url = client->base_url() + "/health";
  auto checking = http.client().send(std::move(health));
  auto answer = co_await std::move(checking);
  // A transport failure and a status outside 2xx both count as unreachable, and neither fails the
  // call.
  status.is_reachable = answer && answer->status >= 200 && answer->status <= 299;

  // Token validity is checked apart from reachability; a missing or unreadable token leaves
  // auth_valid false.
  auto token = SecureStorage::open().load_google_token_info();
  if (token && *token) {
    auto verifying = client->verify_token((*token)->access_token);
    status.auth_valid = co_await std::move(verifying);
  }
  // last_check is taken after both checks have finished; response_time_ms is left unset.
  status.last_check = settings.wall();
  co_return status;
}

}  // namespace veltrin_lib::features::oauth::account
