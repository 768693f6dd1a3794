#pragma once
// The sign-in settings: where the authentication API is, and the OAuth client the Google token
// calls use. The settings in use always come from the environment configuration.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include <boost/describe/class.hpp>

#include "shared/http_client.hpp"
#include "shared/json.hpp"

namespace veltrin_lib::features::oauth {

struct OAuthConfig {
  std::string client_id;
  std::string auth_url;
  std::string token_url;
  std::string api_base_url;
  std::vector<std::string> scopes;
  bool test_mode = false;

  bool operator==(const OAuthConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(OAuthConfig, (), (client_id, auth_url, token_url, api_base_url, scopes, test_mode))

// Keys in declared order.
void to_json(shared::Json& j, const OAuthConfig& config);
// Reads the page's `config` object: all six members required, unknown ones ignored. The error
// is the JSON reader's detail ("missing field `client_id`", "invalid type: …, expected …").
std::expected<OAuthConfig, std::string> read_oauth_config(const shared::Json& value);

struct ApiConfigStatus {
  bool api_available = false;
  std::string config_source;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(ApiConfigStatus, (), (api_available, config_source, message))
void to_json(shared::Json& j, const ApiConfigStatus& status);

struct ConfigDetails {
  bool api_server_healthy = false;
  bool config_available = false;
  std::string config_source;
  std::optional<std::string> api_base_url;
  bool test_mode = false;
};
BOOST_DESCRIBE_STRUCT(ConfigDetails, (), (api_server_healthy, config_available, config_source, api_base_url, test_mode))
void to_json(shared::Json& j, const ConfigDetails& details);

struct ManagerOptions {
  // Limit of the health request alone (the manager's client has 30 s for everything else).
  std::chrono::milliseconds health_timeout{10000};
};

// Created per use. Creating it makes sure the settings folder exists and builds a client of its
// own; every user of the sign-in settings creates one first.
class OAuthConfigManager {
 public:
  static constexpr const char* kUserAgent = "Veltrin-Desktop/1.0";
  static constexpr const char* kFolderName = "quorvel-log";
  static constexpr const char* kFileName = "oauth_config.json";

  // Fails with "設定ディレクトリが見つかりません", "設定ディレクトリの作成に失敗しました: {}" or
  // "HTTPクライアントの初期化に失敗: {}".
  static std::expected<OAuthConfigManager, std::string> create(ManagerOptions options = {});

  const std::filesystem::path& config_dir() const { return config_dir_; }
  const std::filesystem::path& config_file() const { return config_file_; }
  const std::string& api_base_url() const { return api_base_url_; }

  // The settings derived from the environment: only api_base_url is filled in. Prints
  // "✅ APIサーバーURL: {}" on standard output. Never fails.
  OAuthConfig get_oauth_config_from_env() const;

  // GET "{api_base_url}/health" (base used unchanged); true for any 2xx answer. Never fails,
  // logs nothing.
  boost::asio::awaitable<bool> check_api_health() const;

 private:
  OAuthConfigManager(std::filesystem::path dir, std::string api_base_url, shared::http_client::HttpClient client,
                     ManagerOptions options);

  std::filesystem::path config_dir_;
  shared::http_client::HttpClient client_;
  std::string api_base_url_;
  std::filesystem::path config_file_;
  ManagerOptions options_;
};

// Free form of the member, as the other sign-in modules call it.
inline OAuthConfig get_oauth_config_from_env(const OAuthConfigManager& manager) {
  return manager.get_oauth_config_from_env();
}

// Field checks in their fixed order; the first failing one gives its text.
std::expected<bool, std::string> validate_oauth_config_fields(const OAuthConfig& config);

// The five settings commands.
std::expected<OAuthConfig, std::string> get_oauth_config(ManagerOptions options = {});
std::expected<void, std::string> set_oauth_config(const OAuthConfig& config, ManagerOptions options = {});
std::expected<bool, std::string> validate_oauth_config(const OAuthConfig& config, ManagerOptions options = {});
boost::asio::awaitable<std::expected<ApiConfigStatus, std::string>> check_api_config_availability(
    ManagerOptions options = {});
boost::asio::awaitable<std::expected<ConfigDetails, std::string>> get_config_details(ManagerOptions options = {});

}  // namespace veltrin_lib::features::oauth
