#pragma once
// What every command does around its one bearer-authorised call to the record API: the base URL,
// an ApiClient on it and the stored product JWT before, reading and logging the reply after.
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "shared/api_client.hpp"
#include "shared/debug_form.hpp"
#include "shared/http_client.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"

namespace veltrin_lib::shared::bearer_call {

// The stored product JWT as it is (possibly empty). Fails with "トークン情報の読み込みに失敗: {}"
// when the store cannot be read and "アクセストークンが見つかりません。ログインしてください。" when
// there is none. Nothing is logged.
std::expected<std::string, std::string> load_api_jwt_token();

// What a command needs for its one request.
struct PreparedCall {
  api_client::ApiClient client;
  std::string token;
};

enum class LogSteps { No, Yes };

// The three steps in order: a copy of the record API's base URL, an ApiClient on it (a failure is
// logged at ERROR "APIクライアント作成失敗: {}" and its text returned), load_api_jwt_token.
// LogSteps::Yes also logs INFO "使用するAPI URL: {}" and, once the client is built, DEBUG
// "APIクライアント作成成功: {}".
std::expected<PreparedCall, std::string> prepare_call(std::string_view log_target,
                                                      const http_client::SharedHttpClient& http, LogSteps log_steps);

// The check of `record` and `get_categories`: an empty token is logged at ERROR "アクセストークンが空です"
// and fails with "アクセストークンが取得できませんでした"; otherwise INFO "アクセストークン長: {}文字".
std::expected<void, std::string> require_non_empty_token(std::string_view log_target, const std::string& token);

enum class ShowBody { No, Yes };

// A 2xx reply read as T. When it is not one, the text "レスポンスの解析に失敗しました: {}" (with
// " - body: " and the reply's debug form for ShowBody::Yes) is logged at ERROR and returned.
template <typename T>
std::expected<T, std::string> read_reply(std::string_view log_target, const Json& data, ShowBody show_body) {
  auto parsed = json_records::reader::read_as<T>(data);
  if (parsed) return parsed;
  auto text = fmt::format("レスポンスの解析に失敗しました: {}", parsed.error());
  if (show_body == ShowBody::Yes) text += fmt::format(" - body: {}", debug_form::json(data));
  logging::error(log_target, "{}", text);
  return std::unexpected(std::move(text));
}

using CallResult = std::expected<api_client::ApiResponse, api_client::ApiError>;

// The answer of a command whose failed call rejects (`record`, `create_category`): ERROR
// "API呼び出し失敗: {}"; on success INFO "API呼び出し成功: status={}", DEBUG "レスポンスボディ: {}",
// the reply read with its body shown on failure, and INFO `success_prefix` with the result's debug form.
template <typename T>
std::expected<T, std::string> finish_rejecting(std::string_view log_target, const CallResult& reply,
                                               std::string_view success_prefix) {
  if (!reply) {
    logging::error(log_target, "API呼び出し失敗: {}", reply.error().message);
    return std::unexpected(reply.error().message);
  }
  logging::info(log_target, "API呼び出し成功: status={}", reply->status);
  logging::debug(log_target, "レスポンスボディ: {}", debug_form::deferred_json(reply->data));
  auto parsed = read_reply<T>(log_target, reply->data, ShowBody::Yes);
  if (parsed) logging::info(log_target, "{}{}", success_prefix, debug_string(*parsed));
  return parsed;
}

// The answer of a command whose failed call resolves: ERROR `error_prefix` and the text, then
// `failed(text)` as the result; on success INFO `success_prefix` and the status, then the reply read.
template <typename T, typename Failed>
std::expected<T, std::string> finish_in_result(std::string_view log_target, const CallResult& reply,
                                               std::string_view error_prefix, std::string_view success_prefix,
                                               Failed failed) {
  if (!reply) {
    logging::error(log_target, "{}{}", error_prefix, reply.error().message);
    return failed(reply.error().message);
  }
  logging::info(log_target, "{}{}", success_prefix, reply->status);
  return read_reply<T>(log_target, reply->data, ShowBody::No);
}

}  // namespace veltrin_lib::shared::bearer_call
