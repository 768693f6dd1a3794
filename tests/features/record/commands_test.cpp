#include "features/record/commands.hpp"

#include <gtest/gtest.h>

#include "support/fake_record_api.hpp"

using test_support::ApiFailureCase;
using test_support::BridgeCase;
using test_support::CommandCall;
using test_support::FakeResponse;
using test_support::kTestJwt;
using veltrin_lib::shared::Json;

namespace {

constexpr std::string_view kTarget = "veltrin_lib::features::record::commands";
constexpr const char* kInvalidAction =
    R"(ok:{"success":false,"message":"無効なアクションです。in, break, back, out, log のいずれかを指定してください","error":"INVALID_ACTION"})";

class RecordCommands : public test_support::RecordApiTest {
 protected:
  RecordCommands() : RecordApiTest(kTarget) {}
};

}  // namespace

// --- validation before anything is touched ---

class InvalidAction : public RecordCommands, public ::testing::WithParamInterface<CommandCall> {};

TEST_P(InvalidAction, ResolvesWithTheFailureWithoutUrlTokenOrRequest) {
  // A base URL the client would refuse and a store that cannot be read: neither may be reached.
  test_support::ScopedRecordApiUrl refused_url("http://127.0.0.1:1");
  home.break_token_store();

  EXPECT_EQ(call(GetParam()), kInvalidAction);
  EXPECT_TRUE(api.requests().empty());
  auto lines = logged();
  ASSERT_EQ(lines.size(), 2u) << capture.all();
  EXPECT_EQ(lines[1], "WARN 無効なアクション: " + GetParam().args["action"].get<std::string>());
  EXPECT_FALSE(capture.contains("get_string")) << "the token store was read";
}

INSTANTIATE_TEST_SUITE_P(
    Actions, InvalidAction,
    ::testing::Values(CommandCall{"record", {{"action", "IN"}, {"categoryId", 1}}},
                      CommandCall{"record", {{"action", " in"}, {"categoryId", 1}}},
                      CommandCall{"record", {{"action", ""}, {"categoryId", 1}}},
                      CommandCall{"record", {{"action", "start"}, {"categoryId", 1}}},
                      CommandCall{"update_record", {{"id", 1}, {"action", "Out"}, {"datetime", "t"}, {"memo", ""}}},
                      CommandCall{"update_record", {{"id", 1}, {"action", "log "}, {"datetime", "t"}, {"memo", ""}}}));

// --- record ---

TEST_F(RecordCommands, RecordMinimalCallSendsDefaultsAndLogsEachStep) {
  api.enqueue_json(200, {{"success", true}, {"message", "ok"}, {"id", 9}});

  EXPECT_EQ(caller.call_text("record", {{"action", "in"}, {"categoryId", 3}, {"memo", nullptr}}),
            R"(ok:{"success":true,"message":"ok"})");

  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/desktop/record");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kTestJwt);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"action":"in","category_id":3,"memo":"","slack_user_id":null,"timestamp":null,"value":null})");

  std::vector<std::string> expected = {
      "INFO 勤怠記録開始: action=in, category_id=3, memo=None, slack_user_id=None, value=None",
      "INFO 使用するAPI URL: " + api.base_url(),
      "DEBUG APIクライアント作成成功: " + api.base_url(),
      fmt::format("INFO アクセストークン長: {}文字", std::string_view(kTestJwt).size()),
      "INFO JWTトークン形式を検出（3パート構成）",
      R"(DEBUG リクエストボディ: Object {"action": String("in"), "category_id": Number(3), "memo": String(""), )"
      R"("slack_user_id": Null, "timestamp": Null, "value": Null})",
      "INFO API呼び出し開始: POST /desktop/record",
      "INFO API呼び出し成功: status=200",
      R"(DEBUG レスポンスボディ: Object {"id": Number(9), "message": String("ok"), "success": Bool(true)})",
      R"(INFO 勤怠記録成功: RecordApiResponse { success: true, message: "ok", record: None, error: None })",
  };
  EXPECT_EQ(logged(), expected);
  expect_no_token_in_output();
}

TEST_F(RecordCommands, RecordFullCallSendsEveryArgumentAndPassesTheRecordOn) {
  api.enqueue_json(200, Json::parse(R"({"success":true,"message":"記録しました","record":{"id":77,"user_id":"u1",
      "user_name":"花子","action":"log","date":"2025-01-31","memo":"朝会\"前\"","category_id":7,
      "category_name":"読書","category_type":"one_shot","unit":"頁","value":2,"created_at":"c","updated_at":"u"}})"));

  EXPECT_EQ(caller.call_text("record", {{"action", "log"},
                                        {"categoryId", 7},
                                        {"memo", "朝会\"前\""},
                                        {"slackUserId", "U123"},
                                        {"value", 2},
                                        {"datetime", "2025-01-31T09:00:00+09:00"},
                                        {"accessToken", "ignored"},
                                        {"apiBaseUrl", "https://elsewhere.invalid"}}),
            R"(ok:{"success":true,"message":"記録しました","record":{"user_id":"u1","user_name":"花子",)"
            R"("action":"log","date":"2025-01-31","memo":"朝会\"前\"","category_id":7,"category_name":"読書",)"
            R"("category_type":"one_shot","unit":"頁","value":2.0,"created_at":"c","updated_at":"u"}})");

  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"action":"log","category_id":7,"memo":"朝会\"前\"","slack_user_id":"U123",)"
                              R"("timestamp":"2025-01-31T09:00:00+09:00","value":2.0})");
  auto lines = logged();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            R"(INFO 勤怠記録開始: action=log, category_id=7, memo=Some("朝会\"前\""), slack_user_id=Some("U123"), )"
            R"(value=Some(2.0))");
  EXPECT_EQ(lines.back(),
            R"(INFO 勤怠記録成功: RecordApiResponse { success: true, message: "記録しました", record: )"
            R"(Some(RecordResponse { user_id: "u1", user_name: "花子", action: "log", date: "2025-01-31", )"
            R"(memo: Some("朝会\"前\""), category_id: Some(7), category_name: Some("読書"), )"
            R"(category_type: Some("one_shot"), unit: Some("頁"), value: Some(2.0), created_at: "c", )"
            R"(updated_at: "u" }), error: None })");
}

TEST_F(RecordCommands, RecordPassesOnAnAnswerWithSuccessFalse) {
  api.enqueue_json(200, {{"success", false}, {"message", "重複しています"}, {"error", "DUPLICATE"}, {"x", 1}});
  EXPECT_EQ(caller.call_text("record", {{"action", "out"}, {"categoryId", 1}}),
            R"(ok:{"success":false,"message":"重複しています","error":"DUPLICATE"})");
}

struct TokenPartsCase {
  std::string token;
  std::string line;
};

class RecordTokenForm : public RecordCommands, public ::testing::WithParamInterface<TokenPartsCase> {};

TEST_P(RecordTokenForm, OnlyWarnsAboutTheFormAndStillSends) {
  home.store_api_jwt(GetParam().token);
  api.enqueue_json(200, {{"success", true}, {"message", "ok"}});
  EXPECT_EQ(caller.call_text("record", {{"action", "in"}, {"categoryId", 1}}), R"(ok:{"success":true,"message":"ok"})");
  EXPECT_EQ(api.requests().size(), 1u);
  auto lines = logged();
  EXPECT_NE(std::find(lines.begin(), lines.end(), GetParam().line), lines.end()) << capture.all();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RecordTokenForm,
    ::testing::Values(TokenPartsCase{"opaque", "WARN JWTトークン形式ではない可能性があります（1パート構成）"},
                      TokenPartsCase{"a..b.", "WARN JWTトークン形式ではない可能性があります（4パート構成）"},
                      TokenPartsCase{".x.", "INFO JWTトークン形式を検出（3パート構成）"}));

TEST_F(RecordCommands, RecordRejectsAnEmptyTokenWithoutARequest) {
  home.store_api_jwt("");
  EXPECT_EQ(caller.call_text("record", {{"action", "in"}, {"categoryId", 1}}),
            "err:アクセストークンが取得できませんでした");
  EXPECT_TRUE(api.requests().empty());
  auto lines = logged();
  EXPECT_EQ(lines.back(), "ERROR アクセストークンが空です");
}

TEST_F(RecordCommands, RecordRejectsAnUnreadableReplyWithItsBody) {
  api.enqueue_json(200, {{"success", true}});
  EXPECT_EQ(caller.call_text("record", {{"action", "in"}, {"categoryId", 1}}),
            R"(err:レスポンスの解析に失敗しました: missing field `message` - body: Object {"success": Bool(true)})");
  EXPECT_EQ(logged().back(),
            R"(ERROR レスポンスの解析に失敗しました: missing field `message` - body: Object {"success": Bool(true)})");
}

// --- update_record and delete_record ---

TEST_F(RecordCommands, UpdateRecordMinimalAndFullBodies) {
  api.enqueue_json(200, {{"success", true}, {"message", "updated"}});
  api.enqueue_json(200, {{"success", true}, {"message", "updated"}});

  EXPECT_EQ(caller.call_text("update_record", {{"id", 12},
                                               {"action", "out"},
                                               {"datetime", "2025-02-01T18:00:00+09:00"},
                                               {"memo", ""},
                                               {"categoryId", nullptr}}),
            R"(ok:{"success":true,"message":"updated"})");
  EXPECT_EQ(
      caller.call_text(
          "update_record",
          {{"id", -1}, {"categoryId", 3}, {"action", "log"}, {"datetime", "t"}, {"memo", " メモ "}, {"value", 1.5}}),
      R"(ok:{"success":true,"message":"updated"})");

  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/desktop/record/12");
  EXPECT_EQ(requests[0].body,
            R"({"action":"out","category_id":null,"datetime":"2025-02-01T18:00:00+09:00","memo":"","value":null})");
  EXPECT_EQ(requests[1].target, "/desktop/record/-1");
  EXPECT_EQ(requests[1].body, R"({"action":"log","category_id":3,"datetime":"t","memo":" メモ ","value":1.5})");
  EXPECT_EQ(requests[1].header("Authorization"), std::string("Bearer ") + kTestJwt);

  auto lines = logged();
  std::vector<std::string> first(lines.begin(), lines.begin() + 3);
  std::vector<std::string> expected = {
      "INFO 勤怠記録更新開始: id=12, category_id=None, action=out, datetime=2025-02-01T18:00:00+09:00, memo=, "
      "value=None",
      "INFO API呼び出し開始: PUT /desktop/record/12",
      "INFO 記録更新成功: status=200",
  };
  EXPECT_EQ(first, expected);
  EXPECT_EQ(lines[3],
            "INFO 勤怠記録更新開始: id=-1, category_id=Some(3), action=log, datetime=t, memo= メモ , value=Some(1.5)");
  expect_no_token_in_output();
}

TEST_F(RecordCommands, DeleteRecordSendsNoBody) {
  api.enqueue_json(200, {{"success", true}, {"message", "deleted"}});
  EXPECT_EQ(caller.call_text("delete_record", {{"id", 12}}), R"(ok:{"success":true,"message":"deleted"})");
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, "/desktop/record/12");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  std::vector<std::string> expected = {"INFO 勤怠記録削除開始: id=12",
                                       "INFO API呼び出し開始: DELETE /desktop/record/12",
                                       "INFO 記録削除成功: status=200"};
  EXPECT_EQ(logged(), expected);
}

TEST_F(RecordCommands, UpdateAndDeleteSendAnEmptyTokenAsItIs) {
  home.store_api_jwt("");
  api.enqueue(FakeResponse::json(401, "{}"));
  api.enqueue(FakeResponse::json(401, "{}"));
  const std::string unauthorized = "認証に失敗しました。トークンが無効です";
  const std::string in_result =
      R"(ok:{"success":false,"message":")" + unauthorized + R"(","error":")" + unauthorized + R"("})";
  EXPECT_EQ(caller.call_text("update_record", {{"id", 1}, {"action", "in"}, {"datetime", "t"}, {"memo", ""}}),
            in_result);
  EXPECT_EQ(caller.call_text("delete_record", {{"id", 1}}), in_result);
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization").value_or("?").substr(0, 6), "Bearer");
}

TEST_F(RecordCommands, UpdateAndDeleteRejectAnUnreadableReplyWithoutItsBody) {
  api.enqueue_json(200, {{"success", true}});
  api.enqueue_json(200, {{"success", true}, {"message", 3}});
  EXPECT_EQ(caller.call_text("update_record", {{"id", 1}, {"action", "in"}, {"datetime", "t"}, {"memo", ""}}),
            "err:レスポンスの解析に失敗しました: missing field `message`");
  EXPECT_EQ(caller.call_text("delete_record", {{"id", 1}}),
            "err:レスポンスの解析に失敗しました: invalid type: integer `3`, expected a string");
  EXPECT_EQ(logged().back(), "ERROR レスポンスの解析に失敗しました: invalid type: integer `3`, expected a string");
}

// --- get_record_history ---

TEST_F(RecordCommands, HistoryPutsTheNumbersIntoTheQueryUnchanged) {
  api.answer("GET", "desktop/record/history", FakeResponse::json(200, R"({"success":true})"));
  EXPECT_EQ(caller.call_text("get_record_history", {{"year", 2025}, {"month", 13}}), R"(ok:{"success":true})");
  EXPECT_EQ(caller.call_text("get_record_history", {{"year", -5}, {"month", 0}}), R"(ok:{"success":true})");
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/desktop/record/history?year=2025&month=13");
  EXPECT_EQ(requests[1].target, "/desktop/record/history?year=-5&month=0");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kTestJwt);
  std::vector<std::string> expected = {"INFO 勤怠履歴取得開始: year=2025, month=13",
                                       "INFO API呼び出し開始: GET /desktop/record/history?year=2025&month=13",
                                       "INFO 履歴取得成功: status=200"};
  auto lines = logged();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected);
}

TEST_F(RecordCommands, HistoryPassesRecordsOnWithoutUnlistedKeys) {
  api.enqueue_json(200, Json::parse(R"({"success":true,"records":[{"id":5,"action":"log","date":"2025-02-03",
      "memo":"","category_id":2,"category_name":"水","category_type":"one_shot","unit":"杯","value":0.5,
      "category_color":"#00aaff","datetime":"2025-02-03T01:00:00Z","created_at":"c","updated_at":"u",
      "user_id":"hidden"}],"total":1})"));
  EXPECT_EQ(caller.call_text("get_record_history", {{"year", 2025}, {"month", 2}}),
            R"(ok:{"success":true,"records":[{"id":5,"action":"log","date":"2025-02-03","memo":"","category_id":2,)"
            R"("category_name":"水","category_type":"one_shot","unit":"杯","value":0.5,"category_color":"#00aaff",)"
            R"("datetime":"2025-02-03T01:00:00Z","created_at":"c","updated_at":"u"}]})");
}

TEST_F(RecordCommands, HistoryRepliesOfTheWrongShapeReject) {
  api.enqueue_json(200, {{"records", Json::array()}});
  api.enqueue_json(200, Json::parse(R"({"success":true,"records":[{"id":1,"action":"in","date":"d","memo":null,
      "datetime":"t","created_at":"c","updated_at":"u"}]})"));
  EXPECT_EQ(caller.call_text("get_record_history", {{"year", 2025}, {"month", 1}}),
            "err:レスポンスの解析に失敗しました: missing field `success`");
  EXPECT_EQ(caller.call_text("get_record_history", {{"year", 2025}, {"month", 1}}),
            "err:レスポンスの解析に失敗しました: invalid type: null, expected a string");
}

TEST_F(RecordCommands, HistoryAnswerThatIsNotJsonResolvesInTheResult) {
  api.enqueue(FakeResponse::json(200, "<html>"));
  auto text = caller.call_text("get_record_history", {{"year", 2025}, {"month", 1}});
  EXPECT_TRUE(text.starts_with(R"(ok:{"success":false,"error":"レスポンスの解析に失敗しました: )")) << text;
  EXPECT_EQ(api.requests().size(), 1u);
}

TEST_F(RecordCommands, HistoryPassesSuccessFalseOnAsReceived) {
  api.enqueue_json(200, {{"success", false}, {"error", "x"}});
  EXPECT_EQ(caller.call_text("get_record_history", {{"year", 2025}, {"month", 1}}),
            R"(ok:{"success":false,"error":"x"})");
}

// --- get_work_status ---

TEST_F(RecordCommands, WorkStatusReadsTheServersStateAndLogsIt) {
  api.enqueue_json(200, {{"is_working", true}, {"is_on_break", false}, {"last_action", "in"}});
  EXPECT_EQ(caller.call_text("get_work_status", Json::object()),
            R"(ok:{"is_working":true,"is_on_break":false,"last_action":"in","last_timestamp":null})");
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/desktop/record/status");
  std::vector<std::string> expected = {
      "INFO 勤務状態取得開始",
      "INFO 使用するAPI URL: " + api.base_url(),
      "DEBUG APIクライアント作成成功: " + api.base_url(),
      "INFO API呼び出し開始: GET /desktop/record/status",
      "INFO 勤務状態取得成功: status=200",
      R"(DEBUG レスポンスボディ: Object {"is_on_break": Bool(false), "is_working": Bool(true), "last_action": String("in")})",
      R"(DEBUG 勤務状態: WorkStatus { is_working: true, is_on_break: false, last_action: Some("in"), last_timestamp: None })",
  };
  EXPECT_EQ(logged(), expected);
}

TEST_F(RecordCommands, WorkStatusRejectsAReplyWithoutItsFlags) {
  api.enqueue_json(200, {{"is_on_break", false}});
  EXPECT_EQ(caller.call_text("get_work_status", Json::object()),
            "err:レスポンスの解析に失敗しました: missing field `is_working`");
}

// --- the same failures, as each command reports them ---

namespace {
const std::string kDefaultStatus =
    R"(ok:{"is_working":false,"is_on_break":false,"last_action":null,"last_timestamp":null})";

const CommandCall kRecord{"record", {{"action", "in"}, {"categoryId", 1}}};
const CommandCall kUpdate{"update_record", {{"id", 4}, {"action", "in"}, {"datetime", "t"}, {"memo", "m"}}};
const CommandCall kDelete{"delete_record", {{"id", 4}}};
const CommandCall kHistory{"get_record_history", {{"year", 2025}, {"month", 4}}};
const CommandCall kStatus{"get_work_status", Json::object()};

std::string in_record_result(const std::string& e) {
  return R"(ok:{"success":false,"message":")" + e + R"(","error":")" + e + R"("})";
}
std::string in_history_result(const std::string& e) { return R"(ok:{"success":false,"error":")" + e + R"("})"; }

const std::string kUnauthorized = "認証に失敗しました。トークンが無効です";
const std::string kUnavailable = "サーバーエラー: 503 Service Unavailable";
const std::string kRefused = "リクエストエラー: error sending request for url (";
using test_support::answered_twice;
}  // namespace

class RecordApiFailure : public RecordCommands, public ::testing::WithParamInterface<ApiFailureCase> {};

TEST_P(RecordApiFailure, IsReportedAsTheCommandSpecifies) { check_api_failure(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Failures, RecordApiFailure,
    ::testing::Values(ApiFailureCase{"record_401",
                                     kRecord,
                                     {FakeResponse::json(401, "{}")},
                                     "err:" + kUnauthorized,
                                     "ERROR API呼び出し失敗: " + kUnauthorized},
                      ApiFailureCase{"record_503_twice", kRecord, answered_twice(503), "err:" + kUnavailable,
                                     "ERROR API呼び出し失敗: " + kUnavailable},
                      ApiFailureCase{
                          "record_refused", kRecord, {}, "err:" + kRefused + "…", "ERROR API呼び出し失敗: " + kRefused},
                      ApiFailureCase{"update_401",
                                     kUpdate,
                                     {FakeResponse::json(401, "{}")},
                                     in_record_result(kUnauthorized),
                                     "ERROR 記録更新エラー: " + kUnauthorized},
                      ApiFailureCase{"update_503_twice", kUpdate, answered_twice(503), in_record_result(kUnavailable),
                                     "ERROR 記録更新エラー: " + kUnavailable},
                      ApiFailureCase{"delete_404",
                                     kDelete,
                                     {FakeResponse::json(404, "{}")},
                                     in_record_result("クライアントエラー: 404 Not Found"),
                                     "ERROR 記録削除エラー: クライアントエラー: 404 Not Found"},
                      ApiFailureCase{"delete_refused",
                                     kDelete,
                                     {},
                                     R"(ok:{"success":false,"message":")" + kRefused + "…",
                                     "ERROR 記録削除エラー: " + kRefused},
                      ApiFailureCase{"history_401",
                                     kHistory,
                                     {FakeResponse::json(401, "{}")},
                                     in_history_result(kUnauthorized),
                                     "ERROR 履歴取得エラー: " + kUnauthorized},
                      ApiFailureCase{"history_refused",
                                     kHistory,
                                     {},
                                     R"(ok:{"success":false,"error":")" + kRefused + "…",
                                     "ERROR 履歴取得エラー: " + kRefused},
                      ApiFailureCase{"status_401",
                                     kStatus,
                                     {FakeResponse::json(401, "{}")},
                                     kDefaultStatus,
                                     "ERROR 勤務状態取得エラー（デフォルト状態を返却）: " + kUnauthorized},
                      ApiFailureCase{"status_503_twice", kStatus, answered_twice(503), kDefaultStatus,
                                     "ERROR 勤務状態取得エラー（デフォルト状態を返却）: " + kUnavailable}),
    [](const auto& info) { return info.param.name; });

// --- preparation failures reject every command ---

class RecordPreparation : public RecordCommands, public ::testing::WithParamInterface<CommandCall> {};

TEST_P(RecordPreparation, NoStoredTokenRejects) { check_without_stored_token(GetParam()); }
TEST_P(RecordPreparation, UnreadableStoreRejects) { check_with_unreadable_store(GetParam()); }
TEST_P(RecordPreparation, BaseUrlWithoutHttpsRejects) { check_with_plain_http_base_url(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Commands, RecordPreparation, ::testing::Values(kRecord, kUpdate, kDelete, kHistory, kStatus),
                         [](const auto& info) { return info.param.command; });

// --- the bridge's argument rules for these commands ---

class RecordArguments : public RecordCommands, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(RecordArguments, AreRejectedBeforeTheBodyRuns) { check_rejected_by_bridge(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordArguments,
    ::testing::Values(
        BridgeCase{
            "record_without_category",
            {"record", {{"action", "in"}}},
            "err:invalid args `categoryId` for command `record`: command record missing required key categoryId"},
        BridgeCase{"record_category_beyond_i64",
                   {"record", Json::parse(R"({"action":"in","categoryId":9223372036854775808})")},
                   "err:invalid args `categoryId` for command `record`: invalid value: integer "
                   "`9223372036854775808`, expected i64"},
        BridgeCase{"record_category_with_fraction",
                   {"record", Json::parse(R"({"action":"in","categoryId":3.0})")},
                   "err:invalid args `categoryId` for command `record`: invalid type: floating point `3.0`, "
                   "expected i64"},
        BridgeCase{"record_value_as_text",
                   {"record", {{"action", "in"}, {"categoryId", 1}, {"value", "5"}}},
                   R"(err:invalid args `value` for command `record`: invalid type: string "5", expected f64)"},
        BridgeCase{"update_null_memo",
                   {"update_record", {{"id", 1}, {"action", "in"}, {"datetime", "t"}, {"memo", nullptr}}},
                   "err:invalid args `memo` for command `update_record`: invalid type: null, expected a string"},
        BridgeCase{"delete_as_array",
                   {"delete_record", Json::array({12})},
                   "err:invalid args `id` for command `delete_record`: command delete_record missing required key id"},
        BridgeCase{"history_year_beyond_i32",
                   {"get_record_history", Json::parse(R"({"year":2147483648,"month":1})")},
                   "err:invalid args `year` for command `get_record_history`: invalid value: integer `2147483648`, "
                   "expected i32"},
        BridgeCase{"history_month_with_fraction",
                   {"get_record_history", Json::parse(R"({"year":2025,"month":7.0})")},
                   "err:invalid args `month` for command `get_record_history`: invalid type: floating point `7.0`, "
                   "expected i32"}),
    [](const auto& info) { return info.param.name; });
