/*
 * Reads, checks and saves the sign-in settings and answers the five settings commands. Each
 * command first builds an OAuthConfigManager through create, which finds the app-support folder,
 * makes sure the private settings folder exists and builds a client with a 30-second limit; a
 * failure there ends the command with that text. The settings in use come only from the
 * environment configuration's auth_api_url. set_oauth_config validates the page's settings, writes
 * them atomically to the settings file and then clears the stored Google tokens. The health probe
 * is the only network call, and its result picks the config source that is reported.
 */
#include "features/oauth/session/config.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "shared/command_args.hpp"
#include "shared/env_config.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"
#include "shared/platform_paths.hpp"
#include "shared/private_files.hpp"
#include "shared/secure_storage.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::features::oauth {
using shared::json_records::writer::write_members;
namespace {

using shared::Json;
namespace http_client = shared::http_client;

// Suffix of the client ids Google issues for OAuth clients.
constexpr std::string_view kGoogleClientIdSuffix = ".apps.googleusercontent.com";

// A list of texts, as the JSON reader words a wrong kind.
std::function<std::optional<std::string>(const Json&)> into_texts(std::vector<std::string>& out) {
  // The lambda keeps a reference to out, so the vector must outlive the field table that calls it.
  // out is assigned only after every item passes, so a bad item leaves it unchanged: ["openid", 3]
  // fails on 3 with "a string" and out keeps its earlier value.
  return [&out](const Json& value) -> std::optional<std::string> {
    if (!value.is_array()) return shared::ipc::invalid_type(value, "a sequence");
    std::vector<std::string> texts;
    for (const auto& item : value) {
      if (!item.is_string()) return shared::ipc::invalid_type(item, "a string");
      texts.push_back(item.get<std::string>());
    }
    out = std::move(texts);
    return std::nullopt;
  };
}

}  // namespace

void to_json(Json& j, const OAuthConfig& config) { write_members(j, config); }

std::expected<OAuthConfig, std::string> read_oauth_config(const Json& value) {
  namespace strict = shared::strict_json;
  // A non-object, such as an array, fails here before any field is looked at.
  if (!value.is_object()) return std::unexpected(strict::not_a_struct(value, "OAuthConfig"));
  OAuthConfig config;
  // Each entry pairs a member name and its required flag with a reader that writes straight into
  // config, so config must stay alive until read_fields returns.
  const std::array<strict::Field, 6> fields = {{
      {"client_id", true, strict::into_text(config.client_id)},
      {"auth_url", true, strict::into_text(config.auth_url)},
      {"token_url", true, strict::into_text(config.token_url)},
      {"api_base_url", true, strict::into_text(config.api_base_url)},
      {"scopes", true, into_texts(config.scopes)},
      {"test_mode", true, strict::into_bool(config.test_mode)},
  }};
  // The text of the first failing field is returned as it stands.
  if (auto read = strict::read_fields(strict::members_of(value), fields); !read) {
    return std::unexpected(read.error());
  }
  return config;
}

void to_json(Json& j, const ApiConfigStatus& status) { write_members(j, status); }

void to_json(Json& j, const ConfigDetails& details) { write_members(j, details); }

OAuthConfigManager::OAuthConfigManager(std::filesystem::path dir, std::string api_base_url,
                                       http_client::HttpClient client, ManagerOptions options)
    : config_dir_(std::move(dir)),
      client_(std::move(client)),
      api_base_url_(std::move(api_base_url)),
      config_file_(config_dir_ / kFileName),
      options_(options) {}

std::expected<OAuthConfigManager, std::string> OAuthConfigManager::create(ManagerOptions options) {
  auto base = shared::platform::app_support_dir();
  if (!base) return std::unexpected(std::string("設定ディレクトリが見つかりません"));
  auto dir = *base / kFolderName;
  // The folder is created with private permissions before the client is built, so a folder failure
  // ends creation before any client exists.
  if (auto error = shared::private_files::ensure_private_dir(dir)) {
    return std::unexpected(
        fmt::format("設定ディレクトリの作成に失敗しました: {}", shared::private_files::os_error_text(error)));
  }
  // The URL is copied into the manager here, and check_api_health uses this copy.
  std::string api_base_url = shared::env_config::env_config().auth_api_url;
  http_client::ClientSettings settings;
  // This limit covers every request except the health probe, which sets options_.health_timeout on
  // its own request.
  settings.timeout = std::chrono::seconds(30);
  settings.user_agent = kUserAgent;
  auto client = http_client::HttpClient::create(settings);
  if (!client) return std::unexpected(fmt::format("HTTPクライアントの初期化に失敗: {}", client.error()));
  return OAuthConfigManager(std::move(dir), std::move(api_base_url), std::move(*client), options);
}

OAuthConfig OAuthConfigManager::get_oauth_config_from_env() const {
  // Reads the environment configuration on each call, not the copy taken in create. Every other
  // member of the returned config keeps its default, so test_mode is false and scopes is empty.
  const std::string& url = shared::env_config::env_config().auth_api_url;
  shared::logging::print_line(fmt::format("✅ APIサーバーURL: {}", url));
  OAuthConfig config;
  config.api_base_url = url;
  return config;
}

boost::asio::awaitable<bool> OAuthConfigManager::check_api_health() const {
  http_client::Request request;
  request.method = "GET";
  // The base is used as given, so a base ending in "/" yields "//health".
  request.url = fmt::format("{}/health", api_base_url_);
  request.timeout = options_.health_timeout;
  auto response = co_await client_.send(std::move(request));
  // A transport failure and a non-2xx status both give false: 204 gives true, 301 gives false.
  co_return response && response->status >= 200 && response->status <= 299;
}

std::expected<bool, std::string> validate_oauth_config_fields(const OAuthConfig& config) {
  auto fail = [](std::string text) { return std::expected<bool, std::string>(std::unexpect, std::move(text)); };
  // The emptiness checks run before the HTTPS checks, so an empty auth_url is reported as unset
  // rather than as not HTTPS.
  if (config.client_id.empty()) return fail("Client IDが設定されていません");
  // "abc.apps.googleusercontent.com" passes and "abc" fails.
  if (!config.client_id.ends_with(kGoogleClientIdSuffix)) return fail("無効なGoogle OAuth Client ID形式です");
  if (config.auth_url.empty()) return fail("認証URLが設定されていません");
  if (config.token_url.empty()) return fail("トークンURLが設定されていません");
  if (config.api_base_url.empty()) return fail("API サーバーURLが設定されていません");
  if (config.scopes.empty()) return fail("スコープが設定されていません");
  if (!config.auth_url.starts_with("https://")) return fail("認証URLはHTTPSである必要があります");
  if (!config.token_url.starts_with("https://")) return fail("トークンURLはHTTPSである必要があります");
  if (!config.api_base_url.starts_with("https://")) return fail("API サーバーURLはHTTPSである必要があります");
  // Scopes must match exactly, including case. Extra scopes are allowed, and the first missing
  // required scope, in the order openid, email, profile, is the one named.
  for (std::string_view scope : {"openid", "email", "profile"}) {
    if (std::find(config.scopes.begin(), config.scopes.end(), scope) == config.scopes.end()) {
      return fail(fmt::format("必須スコープ '{}' が設定されていません", scope));
    }
  }
  return true;
}

// The manager is created only to read the environment, but a missing or unwritable settings folder
// still fails this command.
std::expected<OAuthConfig, std::string> get_oauth_config(ManagerOptions options) {
  auto manager = OAuthConfigManager::create(options);
  if (!manager) return std::unexpected(manager.error());
  return manager->get_oauth_config_from_env();
}

std::expected<void, std::string> set_oauth_config(const OAuthConfig& config, ManagerOptions options) {
  auto manager = OAuthConfigManager::create(options);
  if (!manager) return std::unexpected(manager.error());
  // Validation follows manager creation, so a folder error is reported before any field error.
  if (auto valid = validate_oauth_config_fields(config); !valid) return std::unexpected(valid.error());
  // If the write fails, the token store is not touched.
  if (auto error = shared::private_files::write_atomically(manager->config_file(), shared::dump_pretty(Json(config)))) {
    return std::unexpected(
        fmt::format("設定ファイルの保存に失敗しました: {}", shared::private_files::os_error_text(error)));
  }
  // New client settings make the stored Google tokens meaningless.
  auto store = shared::secure_storage::SecureStorage::open();
  // The file stays written even if clearing the tokens fails; the command then returns the store's
  // error.
  return store.clear_google_token_info();
}

std::expected<bool, std::string> validate_oauth_config(const OAuthConfig& config, ManagerOptions options) {
  auto manager = OAuthConfigManager::create(options);
  if (!manager) return std::unexpected(manager.error());
  return validate_oauth_config_fields(config);
}

boost::asio::awaitable<std::expected<ApiConfigStatus, std::string>> check_api_config_availability(
    ManagerOptions options) {
  auto manager = OAuthConfigManager::create(options);
  if (!manager) co_return std::unexpected(manager.error());
  // A failed probe is not an error: the command succeeds with api_available false and the source
  // "environment".
  if (!co_await manager->check_api_health()) {
    co_return ApiConfigStatus{false, "environment", "APIサーバーが利用できません。環境変数からの設定を使用します。"};
  }
  co_return ApiConfigStatus{true, "api_server", "APIサーバーから設定を正常に取得しました。"};
}

boost::asio::awaitable<std::expected<ConfigDetails, std::string>> get_config_details(ManagerOptions options) {
  auto manager = OAuthConfigManager::create(options);
  if (!manager) co_return std::unexpected(manager.error());
  const bool healthy = co_await manager->check_api_health();
  auto config = manager->get_oauth_config_from_env();
  // config_available is always true because the settings come from the environment. The source is
  // "api_server" when the probe succeeded and "none" otherwise, and test_mode is the false default
  // from get_oauth_config_from_env.
  co_return ConfigDetails{healthy, true, healthy ? "api_server" : "none", config.api_base_url, config.test_mode};
}

}  // namespace veltrin_lib::features::oauth
