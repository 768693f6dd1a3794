/*
 * Prepares bearer-authenticated calls to the record API: builds an ApiClient for the configured
 * URL and loads the stored API JWT, returning both together or the first error as text. The client
 * is created before the token is read, so a bad URL is reported even when no token is stored.
 * log_steps only switches the informational lines; a client failure is always logged, while token
 * errors are returned without logging here. require_non_empty_token is a separate check the caller
 * runs on the token it holds.
 */
#include "shared/bearer_call.hpp"

#include <fmt/format.h>

#include "shared/env_config.hpp"
#include "shared/logging.hpp"
#include "shared/secure_storage.hpp"

namespace veltrin_lib::shared::bearer_call {

std::expected<std::string, std::string> load_api_jwt_token() {
  auto storage = secure_storage::SecureStorage::open();
  auto token = storage.get_string(token_keys::Key::ApiJwt);
  // A storage failure and an absent token give different messages; an empty inner optional means
  // nothing is stored.
  if (!token) return std::unexpected(fmt::format("トークン情報の読み込みに失敗: {}", token.error()));
  if (!*token) return std::unexpected(std::string("アクセストークンが見つかりません。ログインしてください。"));
  return std::move(**token);
}

std::expected<PreparedCall, std::string> prepare_call(std::string_view log_target,
                                                      const http_client::SharedHttpClient& http, LogSteps log_steps) {
  auto base_url = env_config::env_config().record_api_url;
  if (log_steps == LogSteps::Yes) logging::info(log_target, "使用するAPI URL: {}", base_url);
  auto client = api_client::ApiClient::create(base_url, http);
  if (!client) {
    logging::error(log_target, "APIクライアント作成失敗: {}", client.error());
    return std::unexpected(client.error());
  }
  if (log_steps == LogSteps::Yes) logging::debug(log_target, "APIクライアント作成成功: {}", base_url);
  auto token = load_api_jwt_token();
  // Returned without a log line here, unlike the client failure above.
  if (!token) return std::unexpected(token.error());
  return PreparedCall{std::move(*client), std::move(*token)};
}

std::expected<void, std::string> require_non_empty_token(std::string_view log_target, const std::string& token) {
  if (token.empty()) {
    logging::error(log_target, "アクセストークンが空です");
    return std::unexpected(std::string("アクセストークンが取得できませんでした"));
  }
  // Only the length is logged, never the token itself.
  logging::info(log_target, "アクセストークン長: {}文字", token.size());
  return {};
}

}  // namespace veltrin_lib::shared::bearer_call
