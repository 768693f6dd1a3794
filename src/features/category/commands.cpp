/*
 * Implements the four category commands as coroutines over the shared HTTP client and registers
 * them, with their argument readers, in the command table. Each command logs its start, prepares
 * an authorised call, sends one request and hands the reply to a shared finishing helper. Listing,
 * update and delete turn a failed call into a CategoryResponse with success false through failure,
 * while create rejects instead. Create checks the category type before any call is prepared, and
 * only the listing also refuses an empty token.
 */
#include "features/category/commands.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "shared/bearer_call.hpp"
#include "shared/command_body.hpp"
#include "shared/debug_form.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"

namespace veltrin_lib::features::category {
namespace {

namespace dbg = shared::debug_form;
namespace logging = shared::logging;
using shared::bearer_call::finish_in_result;
using shared::bearer_call::finish_rejecting;
using shared::bearer_call::LogSteps;
using shared::bearer_call::prepare_call;
using shared::bearer_call::PreparedCall;
using shared::bearer_call::require_non_empty_token;
using shared::http_client::SharedHttpClient;
using shared::ipc::Args;
using shared::ipc::command_body;
using shared::ipc::FirstError;
using shared::ipc::read_id;
using shared::ipc::with_client;
using shared::json_records::writer::put_or_null;

constexpr std::string_view kTarget = kLogTarget;

// The resolved-but-failed response that finish_in_result builds: success false with the error
// text.
CategoryResponse failure(std::string error) {
  CategoryResponse r;
  r.success = false;
  r.error = std::move(error);
  return r;
}

// The path for update and delete, written without a leading slash, e.g. id 42 gives
// desktop/categories/42.
std::string category_path(std::int64_t id) { return fmt::format("desktop/categories/{}", id); }

// The body of create and update; the keys go out sorted.
Json change_body(const std::optional<std::string>& category_type, const std::string& color, const std::string& name,
                 std::int32_t sort_order, const std::optional<std::string>& unit) {
  Json body = Json::object();
  // The type is sent only on create; update passes nullopt, so its body has no category_type key.
  if (category_type) body["category_type"] = *category_type;
  body["color"] = color;
  body["name"] = name;
  body["sort_order"] = sort_order;
  // unit goes through put_or_null, unlike category_type, which is simply left out when absent.
  put_or_null(body, "unit", unit);
  return body;
}

// Runs prepare_call without step logging, then adds a check that the token is non-empty; only the
// listing uses this.
std::expected<PreparedCall, std::string> prepare_listing(const SharedHttpClient& http) {
  auto call = prepare_call(kTarget, http, LogSteps::No);
  if (!call) return call;
  if (auto present = require_non_empty_token(kTarget, call->token); !present) {
    return std::unexpected(present.error());
  }
  return call;
}

}  // namespace

// An exact match against VALID_CATEGORY_TYPES, so a different case or surrounding spaces make it
// fail.
bool is_valid_category_type(std::string_view category_type) {
  return std::find(VALID_CATEGORY_TYPES.begin(), VALID_CATEGORY_TYPES.end(), category_type) !=
         VALID_CATEGORY_TYPES.end();
}

Task<CategoryResponse> get_categories(SharedHttpClient http) {
  logging::info(kTarget, "カテゴリー取得開始");
  auto call = prepare_listing(http);
  // A failed preparation, including an empty token, rejects the command rather than resolving with
  // success false.
  if (!call) co_return std::unexpected(call.error());
  // Written with a leading slash; the client drops it when it joins the URL.
  constexpr std::string_view path = "/desktop/categories";
  logging::info(kTarget, "API呼び出し開始: GET /{}", path);
  auto reply = co_await call->client.get_with_auth(path, call->token);
  co_return finish_in_result<CategoryResponse>(kTarget, reply,
                                               "カテゴリー取得エラー: ", "カテゴリー取得成功: status=", failure);
}

Task<CategoryResponse> create_category(SharedHttpClient http, CreateCategoryArgs args) {
  logging::info(kTarget, "カテゴリ追加開始: name={}, category_type={}, color={}, sort_order={}, unit={}", args.name,
                args.category_type, args.color, args.sort_order, dbg::of(args.unit));
  // The type is checked before the token is read, so an invalid type resolves with success false
  // and no request is made.
  if (!is_valid_category_type(args.category_type)) {
    logging::warn(kTarget, "無効なアクション: {}", args.category_type);
    co_return failure("Invalid category type");
  }
  // Create is the only command that logs its preparation steps.
  auto call = prepare_call(kTarget, http, LogSteps::Yes);
  if (!call) co_return std::unexpected(call.error());
  auto body = change_body(args.category_type, args.color, args.name, args.sort_order, args.unit);
  logging::debug(kTarget, "リクエストボディ: {}", dbg::deferred_json(body));
  constexpr std::string_view path = "desktop/categories";
  logging::info(kTarget, "API呼び出し開始: POST /{}", path);
  auto reply = co_await call->client.post_with_auth(path, call->token, std::move(body));
  // A failed reply rejects the command instead of resolving with success false, unlike the other
  // three commands.
  co_return finish_rejecting<CategoryResponse>(kTarget, reply, "カテゴリー作成成功: ");
}

Task<CategoryResponse> update_category(SharedHttpClient http, UpdateCategoryArgs args) {
  logging::info(kTarget, "カテゴリー更新開始: id={}, name={}, color={}, sort_order={}, unit={}", args.id, args.name,
                args.color, args.sort_order, dbg::of(args.unit));
  auto call = prepare_call(kTarget, http, LogSteps::No);
  if (!call) co_return std::unexpected(call.error());
  // The id is not range-checked here; any int64, negatives included, goes into the path.
  auto path = category_path(args.id);
  logging::info(kTarget, "API呼び出し開始: PUT /{}", path);
  // The PUT body is built the same way as create's, minus category_type.
  auto reply = co_await call->client.request_with_auth(
      path, call->token, change_body(std::nullopt, args.color, args.name, args.sort_order, args.unit));
  co_return finish_in_result<CategoryResponse>(kTarget, reply,
                                               "記録更新エラー: ", "カテゴリー更新成功: status=", failure);
}

Task<CategoryResponse> delete_category(SharedHttpClient http, std::int64_t id) {
  logging::info(kTarget, "カテゴリー削除開始: id={}", id);
  auto call = prepare_call(kTarget, http, LogSteps::No);
  if (!call) co_return std::unexpected(call.error());
  auto path = category_path(id);
  logging::info(kTarget, "API呼び出し開始: DELETE /{}", path);
  // Delete passes the same error and success log prefixes as update.
  auto reply = co_await call->client.delete_with_auth(path, call->token);
  co_return finish_in_result<CategoryResponse>(kTarget, reply,
                                               "記録更新エラー: ", "カテゴリー更新成功: status=", failure);
}

namespace {

// Page arguments, read in the order of the command table; the first failure rejects the call.
std::expected<CreateCategoryArgs, std::string> read_create_args(const Args& args) {
  // The struct is filled field by field, starting from its defaults, and is returned only through
  // e.result.
  CreateCategoryArgs a;
  FirstError e;
  e.take(args.text("name"), a.name);
  e.take(args.text("categoryType"), a.category_type);
  e.take(args.text("color"), a.color);
  e.take(args.i32("sortOrder"), a.sort_order);
  e.take(args.optional_text("unit"), a.unit);
  return e.result(std::move(a));
}

std::expected<UpdateCategoryArgs, std::string> read_update_args(const Args& args) {
  UpdateCategoryArgs a;
  FirstError e;
  // Update reads the id first and has no categoryType field.
  e.take(args.i64("id"), a.id);
  e.take(args.text("name"), a.name);
  e.take(args.text("color"), a.color);
  e.take(args.i32("sortOrder"), a.sort_order);
  e.take(args.optional_text("unit"), a.unit);
  return e.result(std::move(a));
}

}  // namespace

// Listing takes no page arguments, so with_client passes it only the client; delete reads just an
// id through read_id.
void register_commands(shared::ipc::CommandTable& table) {
  table.add("get_categories", with_client<get_categories>);
  table.add("create_category", command_body<read_create_args, create_category>);
  table.add("update_category", command_body<read_update_args, update_category>);
  table.add("delete_category", command_body<read_id, delete_category>);
}

}  // namespace veltrin_lib::features::category
