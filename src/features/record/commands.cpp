/*
 * Carries out the record commands. Readers turn page arguments into RecordArgs or
 * UpdateRecordArgs; each coroutine validates the action where one is given, prepares an authorised
 * call, sends exactly one request and hands the reply to a plain finishing function that chooses
 * the result type. record rejects on a failed call, the update, delete and history commands fold
 * the failure into a success-false value, and get_work_status substitutes the default state.
 * register_commands binds each command name to its argument reader and its coroutine.
 */
#include "features/record/commands.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "shared/bearer_call.hpp"
#include "shared/command_body.hpp"
#include "shared/debug_form.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"

// The coroutines below only send and await; everything else is done by plain functions, which
// keeps the coroutine frames small.
namespace veltrin_lib::features::record {
namespace {

namespace dbg = shared::debug_form;
namespace logging = shared::logging;
namespace writer = shared::json_records::writer;
using shared::bearer_call::CallResult;
using shared::bearer_call::finish_in_result;
using shared::bearer_call::finish_rejecting;
using shared::bearer_call::LogSteps;
using shared::bearer_call::prepare_call;
using shared::bearer_call::PreparedCall;
using shared::bearer_call::read_reply;
using shared::bearer_call::require_non_empty_token;
using shared::bearer_call::ShowBody;
using shared::http_client::SharedHttpClient;
using shared::ipc::Args;
using shared::ipc::command_body;
using shared::ipc::FirstError;
using shared::ipc::i32_arg;
using shared::ipc::in_order;
using shared::ipc::read_id;
using shared::ipc::with_client;

// Every log line and prepare_call in this file uses the record commands' log target.
constexpr std::string_view kTarget = kLogTarget;

// An unknown action resolves with a success-false response carrying the error code INVALID_ACTION
// and a message naming the five accepted actions, rather than rejecting the call.
RecordApiResponse invalid_action() {
  RecordApiResponse r;
  r.success = false;
  r.message = "無効なアクションです。in, break, back, out, log のいずれかを指定してください";
  r.error = "INVALID_ACTION";
  return r;
}

// update_record and delete_record report a failed call inside the result.
RecordApiResponse failed_call(const std::string& error) {
  // The same error text fills both message and error, so the page sees it whichever field it
  // reads.
  RecordApiResponse r;
  r.success = false;
  r.message = error;
  r.error = error;
  return r;
}

// For example, id 42 gives "desktop/record/42"; both the PUT and the DELETE use this path.
std::string record_path(std::int64_t id) { return fmt::format("desktop/record/{}", id); }

struct RecordCall {
  PreparedCall call;
  Json body;
};

// Fails when prepare_call fails or the token is empty; otherwise it returns the prepared call
// together with the POST body.
std::expected<RecordCall, std::string> prepare_record(const SharedHttpClient& http, const RecordArgs& args) {
  auto call = prepare_call(kTarget, http, LogSteps::Yes);
  if (!call) return std::unexpected(call.error());
  if (auto present = require_non_empty_token(kTarget, call->token); !present) {
    return std::unexpected(present.error());
  }
  // Only a warning: the server decides whether the token is good.
  auto parts = std::count(call->token.begin(), call->token.end(), '.') + 1;
  // Parts are dots plus one: "a.b.c" has two dots, giving 3 and an info line, while "abc" gives 1
  // and a warning; the call goes ahead either way.
  if (parts == 3) {
    logging::info(kTarget, "JWTトークン形式を検出（3パート構成）");
  } else {
    logging::warn(kTarget, "JWTトークン形式ではない可能性があります（{}パート構成）", parts);
  }

  // memo is sent as an empty string when absent, and the datetime argument goes out under the key
  // "timestamp".
  Json body = Json::object();
  body["action"] = args.action;
  body["category_id"] = args.category_id;
  body["memo"] = args.memo.value_or("");
  writer::put_or_null(body, "slack_user_id", args.slack_user_id);
  writer::put_or_null(body, "timestamp", args.datetime);
  writer::put_or_null(body, "value", args.value);
  logging::debug(kTarget, "リクエストボディ: {}", dbg::deferred_json(body));
  return RecordCall{std::move(*call), std::move(body)};
}

// Unlike the create body, datetime and memo are required strings written as given, the date goes
// out under "datetime", and category_id may be absent.
Json update_body(const UpdateRecordArgs& args) {
  Json body = Json::object();
  body["action"] = args.action;
  writer::put_or_null(body, "category_id", args.category_id);
  body["datetime"] = args.datetime;
  body["memo"] = args.memo;
  writer::put_or_null(body, "value", args.value);
  return body;
}

// Only success and error are set; records stays absent.
HistoryResponse failed_history(const std::string& error) {
  HistoryResponse failed;
  failed.success = false;
  failed.error = error;
  return failed;
}

// A failed call becomes the default WorkStatus (not working, not on break) as a success, which the
// page cannot tell from a user who has not started. The read_reply result is returned as it is, so
// a body that does not read as a WorkStatus is not replaced by the default.
std::expected<WorkStatus, std::string> finish_work_status(const CallResult& reply) {
  if (!reply) {
    logging::error(kTarget, "勤務状態取得エラー（デフォルト状態を返却）: {}", reply.error().message);
    return WorkStatus{};
  }
  logging::info(kTarget, "勤務状態取得成功: status={}", reply->status);
  logging::debug(kTarget, "レスポンスボディ: {}", dbg::deferred_json(reply->data));
  auto parsed = read_reply<WorkStatus>(kTarget, reply->data, ShowBody::No);
  if (parsed) logging::debug(kTarget, "勤務状態: {}", dbg::deferred([&] { return debug_string(*parsed); }));
  return parsed;
}

}  // namespace

// Linear, case-sensitive search over the five actions, so "IN" or "in " is rejected.
bool is_valid_action(std::string_view action) {
  return std::find(VALID_ACTIONS.begin(), VALID_ACTIONS.end(), action) != VALID_ACTIONS.end();
}

Task<RecordApiResponse> record(SharedHttpClient http, RecordArgs args) {
  logging::info(kTarget, "勤怠記録開始: action={}, category_id={}, memo={}, slack_user_id={}, value={}", args.action,
                args.category_id, dbg::of(args.memo), dbg::of(args.slack_user_id), dbg::of(args.value));
  // Validation comes before prepare_record, so an invalid action is reported without reading the
  // token.
  if (!is_valid_action(args.action)) {
    logging::warn(kTarget, "無効なアクション: {}", args.action);
    co_return invalid_action();
  }
  auto prepared = prepare_record(http, args);
  if (!prepared) co_return std::unexpected(prepared.error());
  logging::info(kTarget, "API呼び出し開始: POST /desktop/record");
  // The body is moved into the request; prepared is not used again after this.
  auto reply =
      co_await prepared->call.client.post_with_auth("desktop/record", prepared->call.token, std::move(prepared->body));
  co_return finish_rejecting<RecordApiResponse>(kTarget, reply, "勤怠記録成功: ");
}

Task<RecordApiResponse> update_record(SharedHttpClient http, UpdateRecordArgs args) {
  logging::info(kTarget, "勤怠記録更新開始: id={}, category_id={}, action={}, datetime={}, memo={}, value={}", args.id,
                dbg::of(args.category_id), args.action, args.datetime, args.memo, dbg::of(args.value));
  if (!is_valid_action(args.action)) {
    logging::warn(kTarget, "無効なアクション: {}", args.action);
    co_return invalid_action();
  }
  // Unlike record, no empty-token check or token-shape logging happens here; prepare_call alone
  // decides whether the call can be made.
  auto call = prepare_call(kTarget, http, LogSteps::No);
  if (!call) co_return std::unexpected(call.error());
  auto path = record_path(args.id);
  logging::info(kTarget, "API呼び出し開始: PUT /{}", path);
  auto reply = co_await call->client.request_with_auth(path, call->token, update_body(args));
  // failed_call turns a failed call into a success-false RecordApiResponse instead of a rejection.
  co_return finish_in_result<RecordApiResponse>(kTarget, reply,
                                                "記録更新エラー: ", "記録更新成功: status=", failed_call);
}

Task<RecordApiResponse> delete_record(SharedHttpClient http, std::int64_t id) {
  logging::info(kTarget, "勤怠記録削除開始: id={}", id);
  auto call = prepare_call(kTarget, http, LogSteps::No);
  if (!call) co_return std::unexpected(call.error());
  auto path = record_path(id);
  logging::info(kTarget, "API呼び出し開始: DELETE /{}", path);
  auto reply = co_await call->client.delete_with_auth(path, call->token);
  co_return finish_in_result<RecordApiResponse>(kTarget, reply,
                                                "記録削除エラー: ", "記録削除成功: status=", failed_call);
}

Task<HistoryResponse> get_record_history(SharedHttpClient http, std::int32_t year, std::int32_t month) {
  logging::info(kTarget, "勤怠履歴取得開始: year={}, month={}", year, month);
  auto call = prepare_call(kTarget, http, LogSteps::No);
  if (!call) co_return std::unexpected(call.error());
  // Year and month are inserted unchecked and unpadded, so month 3 is sent as month=3.
  auto path = fmt::format("desktop/record/history?year={}&month={}", year, month);
  logging::info(kTarget, "API呼び出し開始: GET /{}", path);
  auto reply = co_await call->client.get_with_auth(path, call->token);
  co_return finish_in_result<HistoryResponse>(kTarget, reply,
                                              "履歴取得エラー: ", "履歴取得成功: status=", failed_history);
}

Task<WorkStatus> get_work_status(SharedHttpClient http) {
  logging::info(kTarget, "勤務状態取得開始");
  // Step logging is on here, as in record, and off in update, delete and history.
  auto call = prepare_call(kTarget, http, LogSteps::Yes);
  if (!call) co_return std::unexpected(call.error());
  logging::info(kTarget, "API呼び出し開始: GET /desktop/record/status");
  auto reply = co_await call->client.get_with_auth("desktop/record/status", call->token);
  co_return finish_work_status(reply);
}

namespace {

// Page arguments, read in the order of the command table; the first failure rejects the call.
std::expected<RecordArgs, std::string> read_record_args(const Args& args) {
  RecordArgs a;
  FirstError e;
  e.take(args.text("action"), a.action);
  e.take(args.i64("categoryId"), a.category_id);
  e.take(args.optional_text("memo"), a.memo);
  e.take(args.optional_text("slackUserId"), a.slack_user_id);
  e.take(args.optional_number("value"), a.value);
  e.take(args.optional_text("datetime"), a.datetime);
  return e.result(std::move(a));
}

// id, action, datetime and memo are required here, while categoryId and value may be absent.
std::expected<UpdateRecordArgs, std::string> read_update_record_args(const Args& args) {
  UpdateRecordArgs a;
  FirstError e;
  e.take(args.i64("id"), a.id);
  e.take(args.optional_i64("categoryId"), a.category_id);
  e.take(args.text("action"), a.action);
  e.take(args.text("datetime"), a.datetime);
  e.take(args.text("memo"), a.memo);
  e.take(args.optional_number("value"), a.value);
  return e.result(std::move(a));
}

}  // namespace

// record and update_record use their own readers, get_record_history reads year and month as i32
// in order, delete_record reads only the id, and get_work_status needs nothing but the client.
void register_commands(shared::ipc::CommandTable& table) {
  table.add("record", command_body<read_record_args, record>);
  table.add("get_work_status", with_client<get_work_status>);
  table.add("get_record_history", command_body<in_order<i32_arg<"year">, i32_arg<"month">>, get_record_history>);
  table.add("update_record", command_body<read_update_record_args, update_record>);
  table.add("delete_record", command_body<read_id, delete_record>);
}

}  // namespace veltrin_lib::features::record
