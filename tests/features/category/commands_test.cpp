/*
 * Tests the four category commands (list, create, update, delete) against a fake record API,
 * through a fixture that records the outgoing requests and the log lines. Each test queues fake
 * responses, calls a command through the bridge and reads its answer as text: "ok:" and the result
 * JSON when it resolves, or "err:" and a message when it rejects. A failure may reject or resolve
 * as a result with success false, depending on the command and the situation; the parameterised
 * suites fix which for each case. Further suites check the bridge's argument rules, which refuse
 * bad arguments before any command body runs.
 */
#include "features/category/commands.hpp"

#include <gtest/gtest.h>

#include "support/fake_record_api.hpp"

using test_support::answered_twice;
using test_support::ApiFailureCase;
using test_support::BridgeCase;
using test_support::CommandCall;
using test_support::FakeRecordApi;
using test_support::FakeResponse;
using test_support::kTestJwt;
using veltrin_lib::shared::Json;

namespace {

constexpr std::string_view kTarget = "veltrin_lib::features::category::commands";

// Builds the text of a resolved result that carries a failure: success false, other fields null.
// The error is inserted without JSON escaping, so it must contain no quotes or backslashes.
std::string in_result(const std::string& error) {
  return R"(ok:{"success":false,"category":null,"categories":null,"message":null,"error":")" + error + R"("})";
}

// The category the server sends, with an extra "owner" field.
constexpr const char* kCategoryJson =
    R"({"id":5,"user_id":"u1","name":"仕事","color":"#007aff","sort_order":-1,"category_type":"duration",)"
    R"("unit":null,"created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-02T00:00:00Z","owner":"x"})";
// The same category as the page receives it: the unknown "owner" field is dropped and the other
// fields keep their order.
constexpr const char* kCategoryPage =
    R"({"id":5,"user_id":"u1","name":"仕事","color":"#007aff","sort_order":-1,"category_type":"duration",)"
    R"("unit":null,"created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-02T00:00:00Z"})";

class CategoryCommands : public test_support::RecordApiTest {
 protected:
  CategoryCommands() : RecordApiTest(kTarget) {}
};

}  // namespace

// --- validation ---

class InvalidCategoryType : public CategoryCommands, public ::testing::WithParamInterface<std::string> {};

// The address refuses connections and the token store is broken, yet the call still resolves with
// only the type error. This shows the type is checked before the URL, the token or any request.
TEST_P(InvalidCategoryType, ResolvesWithTheFailureWithoutUrlTokenOrRequest) {
  test_support::ScopedRecordApiUrl refused_url("http://127.0.0.1:1");
  home.break_token_store();
  EXPECT_EQ(
      call({"create_category", {{"name", "n"}, {"categoryType", GetParam()}, {"color", "#007aff"}, {"sortOrder", 0}}}),
      in_result("Invalid category type"));
  EXPECT_TRUE(api.requests().empty());
  auto lines = logged();
  // Exactly two log lines; the second is the warning naming the refused type.
  ASSERT_EQ(lines.size(), 2u) << capture.all();
  EXPECT_EQ(lines[1], "WARN 無効なアクション: " + GetParam());
  EXPECT_FALSE(capture.contains("get_string")) << "the token store was read";
}

INSTANTIATE_TEST_SUITE_P(Types, InvalidCategoryType,
                         ::testing::Values("Duration", "", "one-shot", "ONE_SHOT", " duration", "log"));

// --- get_categories ---

TEST_F(CategoryCommands, GetCategoriesListsThemAndLogsThePathAsWritten) {
  api.enqueue_json(200, Json::parse(std::string(R"({"success":true,"categories":[)") + kCategoryJson + "]}"));
  // The extra httpClient argument is ignored, and the category in the answer has no owner field.
  EXPECT_EQ(caller.call_text("get_categories", {{"httpClient", 1}}),
            std::string(R"(ok:{"success":true,"category":null,"categories":[)") + kCategoryPage +
                R"(],"message":null,"error":null})");
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/desktop/categories");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kTestJwt);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  std::vector<std::string> expected = {
      "INFO カテゴリー取得開始",
      fmt::format("INFO アクセストークン長: {}文字", std::string_view(kTestJwt).size()),
      "INFO API呼び出し開始: GET //desktop/categories",
      "INFO カテゴリー取得成功: status=200",
  };
  EXPECT_EQ(logged(), expected);
  expect_no_token_in_output();
}

TEST_F(CategoryCommands, GetCategoriesBelowABasePathUsesTheSameUrl) {
  // Requests from this test land on this fake, whose base path "/prod" is placed in front of the
  // command path.
  FakeRecordApi prefixed("/prod");
  prefixed.enqueue_json(200, {{"success", true}});
  EXPECT_EQ(caller.call_text("get_categories", Json::object()),
            R"(ok:{"success":true,"category":null,"categories":null,"message":null,"error":null})");
  ASSERT_EQ(prefixed.requests().size(), 1u);
  EXPECT_EQ(prefixed.requests()[0].target, "/prod/desktop/categories");
}

TEST_F(CategoryCommands, GetCategoriesRejectsAnEmptyTokenWithoutARequest) {
  // The listing rejects an empty token before sending anything; the changing commands below send
  // it instead.
  home.store_api_jwt("");
  EXPECT_EQ(caller.call_text("get_categories", Json::object()), "err:アクセストークンが取得できませんでした");
  EXPECT_TRUE(api.requests().empty());
  EXPECT_EQ(logged().back(), "ERROR アクセストークンが空です");
}

// --- create_category ---

TEST_F(CategoryCommands, CreateCategoryMinimalCallSendsUnitAsNullAndLogsEachStep) {
  api.enqueue_json(200, Json::parse(std::string(R"({"success":true,"category":)") + kCategoryJson + "}"));
  // unit is left out of the arguments, so the body carries "unit":null; the body keys come out in
  // alphabetical order.
  EXPECT_EQ(caller.call_text("create_category",
                             {{"name", "仕事"}, {"categoryType", "duration"}, {"color", "#007aff"}, {"sortOrder", -1}}),
            std::string(R"(ok:{"success":true,"category":)") + kCategoryPage +
                R"(,"categories":null,"message":null,"error":null})");
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/desktop/categories");
  EXPECT_EQ(requests[0].body,
            R"({"category_type":"duration","color":"#007aff","name":"仕事","sort_order":-1,"unit":null})");
  std::vector<std::string> expected = {
      "INFO カテゴリ追加開始: name=仕事, category_type=duration, color=#007aff, sort_order=-1, unit=None",
      "INFO 使用するAPI URL: " + api.base_url(),
      "DEBUG APIクライアント作成成功: " + api.base_url(),
      R"(DEBUG リクエストボディ: Object {"category_type": String("duration"), "color": String("#007aff"), )"
      R"("name": String("仕事"), "sort_order": Number(-1), "unit": Null})",
      "INFO API呼び出し開始: POST /desktop/categories",
      "INFO API呼び出し成功: status=200",
      R"(DEBUG レスポンスボディ: Object {"category": Object {"category_type": String("duration"), )"
      R"("color": String("#007aff"), "created_at": String("2025-01-01T00:00:00Z"), "id": Number(5), )"
      R"("name": String("仕事"), "owner": String("x"), "sort_order": Number(-1), "unit": Null, )"
      R"("updated_at": String("2025-01-02T00:00:00Z"), "user_id": String("u1")}, "success": Bool(true)})",
      R"(INFO カテゴリー作成成功: CategoryResponse { success: true, category: Some(Category { id: 5, )"
      R"(user_id: "u1", name: "仕事", color: Some("#007aff"), sort_order: -1, category_type: "duration", )"
      R"(unit: None, created_at: "2025-01-01T00:00:00Z", updated_at: "2025-01-02T00:00:00Z" }), )"
      R"(categories: None, message: None, error: None })",
  };
  EXPECT_EQ(logged(), expected);
  expect_no_token_in_output();
}

TEST_F(CategoryCommands, CreateCategoryFullCallSendsTheUnit) {
  api.enqueue_json(200, {{"success", true}, {"message", "作成しました"}});
  // 2147483647 is the largest i32 and is accepted; one more is refused by the bridge in the
  // argument cases below.
  EXPECT_EQ(caller.call_text("create_category", {{"name", "ラン"},
                                                 {"categoryType", "one_shot"},
                                                 {"color", "#ff0000"},
                                                 {"sortOrder", 2147483647},
                                                 {"unit", "km"}}),
            R"(ok:{"success":true,"category":null,"categories":null,"message":"作成しました","error":null})");
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].body,
            R"({"category_type":"one_shot","color":"#ff0000","name":"ラン","sort_order":2147483647,"unit":"km"})");
  EXPECT_EQ(logged()[0],
            R"(INFO カテゴリ追加開始: name=ラン, category_type=one_shot, color=#ff0000, sort_order=2147483647, )"
            R"(unit=Some("km"))");
}

TEST_F(CategoryCommands, CreateCategoryRejectsAnUnreadableReplyWithItsBody) {
  // An empty object has no success field. Only create appends the response body to this error, as
  // ReplyOfTheWrongShapeRejects also shows.
  api.enqueue_json(200, Json::object());
  EXPECT_EQ(caller.call_text("create_category",
                             {{"name", "n"}, {"categoryType", "duration"}, {"color", "#000000"}, {"sortOrder", 0}}),
            "err:レスポンスの解析に失敗しました: missing field `success` - body: Object {}");
  EXPECT_EQ(logged().back(), "ERROR レスポンスの解析に失敗しました: missing field `success` - body: Object {}");
}

// --- update_category and delete_category ---

TEST_F(CategoryCommands, UpdateCategoryBodiesHaveNoType) {
  api.enqueue_json(200, {{"success", true}});
  api.enqueue_json(200, {{"success", true}});
  EXPECT_EQ(caller.call_text("update_category",
                             {{"id", 5}, {"name", "仕事"}, {"color", "#007aff"}, {"sortOrder", 3}, {"unit", nullptr}}),
            R"(ok:{"success":true,"category":null,"categories":null,"message":null,"error":null})");
  // The second call passes categoryType, and the body still has no category_type: update never
  // sends it. -2147483648 is the smallest i32.
  EXPECT_EQ(caller.call_text("update_category", {{"id", -7},
                                                 {"name", "水"},
                                                 {"color", "#00aaff"},
                                                 {"sortOrder", -2147483648LL},
                                                 {"unit", "杯"},
                                                 {"categoryType", "duration"}}),
            R"(ok:{"success":true,"category":null,"categories":null,"message":null,"error":null})");
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/desktop/categories/5");
  EXPECT_EQ(requests[0].body, R"({"color":"#007aff","name":"仕事","sort_order":3,"unit":null})");
  EXPECT_EQ(requests[1].target, "/desktop/categories/-7");
  EXPECT_EQ(requests[1].body, R"({"color":"#00aaff","name":"水","sort_order":-2147483648,"unit":"杯"})");
  auto lines = logged();
  std::vector<std::string> expected = {
      "INFO カテゴリー更新開始: id=5, name=仕事, color=#007aff, sort_order=3, unit=None",
      "INFO API呼び出し開始: PUT /desktop/categories/5",
      "INFO カテゴリー更新成功: status=200",
      R"(INFO カテゴリー更新開始: id=-7, name=水, color=#00aaff, sort_order=-2147483648, unit=Some("杯"))",
  };
  // Only the first four log lines are compared: the first call's three and the start of the
  // second.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected);
}

TEST_F(CategoryCommands, DeleteCategorySendsNoBody) {
  api.enqueue_json(200, {{"success", true}, {"message", "削除しました"}});
  EXPECT_EQ(caller.call_text("delete_category", {{"id", 5}}),
            R"(ok:{"success":true,"category":null,"categories":null,"message":"削除しました","error":null})");
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, "/desktop/categories/5");
  EXPECT_EQ(requests[0].body, "");
  std::vector<std::string> expected = {"INFO カテゴリー削除開始: id=5",
                                       "INFO API呼び出し開始: DELETE /desktop/categories/5",
                                       "INFO カテゴリー更新成功: status=200"};
  EXPECT_EQ(logged(), expected);
}

TEST_F(CategoryCommands, DeleteCategoryAnsweredWithoutABodyResolvesInTheResult) {
  // A 204 reply with an empty body cannot be parsed, yet delete resolves it as a failed result
  // instead of rejecting.
  api.enqueue(FakeResponse{204, {}, "", {}, false});
  auto text = caller.call_text("delete_category", {{"id", 5}});
  EXPECT_TRUE(text.starts_with(
      R"(ok:{"success":false,"category":null,"categories":null,"message":null,"error":"レスポンスの解析に失敗しました: )"))
      << text;
}

TEST_F(CategoryCommands, EmptyTokenIsSentAsItIsByTheChangingCommands) {
  home.store_api_jwt("");
  // One 401 reply is queued for each of the three commands.
  for (int i = 0; i < 3; ++i) api.enqueue(FakeResponse::json(401, "{}"));
  const std::string unauthorized = "認証に失敗しました。トークンが無効です";
  // With the same 401, create rejects while update and delete resolve with a failed result.
  EXPECT_EQ(caller.call_text("create_category",
                             {{"name", "n"}, {"categoryType", "duration"}, {"color", "#000000"}, {"sortOrder", 0}}),
            "err:" + unauthorized);
  EXPECT_EQ(caller.call_text("update_category", {{"id", 1}, {"name", "n"}, {"color", "#000000"}, {"sortOrder", 0}}),
            in_result(unauthorized));
  EXPECT_EQ(caller.call_text("delete_category", {{"id", 1}}), in_result(unauthorized));
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 3u);
  // value_or("?") turns a missing header into a failed comparison rather than an exception; only
  // the "Bearer" prefix is checked, since the token after it is empty.
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization").value_or("?").substr(0, 6), "Bearer");
}

// --- each command's answer to the same situations ---

namespace {
// Shared calls with valid arguments, used by the parameterised suites below.
const CommandCall kGet{"get_categories", Json::object()};
const CommandCall kCreate{"create_category",
                          {{"name", "n"}, {"categoryType", "one_shot"}, {"color", "#000000"}, {"sortOrder", 0}}};
const CommandCall kUpdate{"update_category", {{"id", 9}, {"name", "n"}, {"color", "#000000"}, {"sortOrder", 0}}};
const CommandCall kDelete{"delete_category", {{"id", 9}}};

const std::string kUnauthorized = "認証に失敗しました。トークンが無効です";
const std::string kUnavailable = "サーバーエラー: 503 Service Unavailable";
// The fixed start of a connection failure message; the text after the opening parenthesis is not
// part of it.
const std::string kRefused = "リクエストエラー: error sending request for url (";
const std::string kInResultPrefix = R"(ok:{"success":false,"category":null,"categories":null,"message":null,"error":")";
}  // namespace

class CategoryApiFailure : public CategoryCommands, public ::testing::WithParamInterface<ApiFailureCase> {};

TEST_P(CategoryApiFailure, IsReportedAsTheCommandSpecifies) { check_api_failure(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Failures, CategoryApiFailure,
    ::testing::Values(
        ApiFailureCase{"get_401",
                       kGet,
                       {FakeResponse::json(401, "{}")},
                       in_result(kUnauthorized),
                       "ERROR カテゴリー取得エラー: " + kUnauthorized},
        ApiFailureCase{"get_503_twice", kGet, answered_twice(503), in_result(kUnavailable),
                       "ERROR カテゴリー取得エラー: " + kUnavailable},
        ApiFailureCase{"create_403",
                       kCreate,
                       {FakeResponse::json(403, "{}")},
                       "err:アクセスが拒否されました",
                       "ERROR API呼び出し失敗: アクセスが拒否されました"},
        ApiFailureCase{"create_503_twice", kCreate, answered_twice(503), "err:" + kUnavailable,
                       "ERROR API呼び出し失敗: " + kUnavailable},
        ApiFailureCase{"create_refused", kCreate, {}, "err:" + kRefused + "…", "ERROR API呼び出し失敗: " + kRefused},
        ApiFailureCase{
            "update_refused", kUpdate, {}, kInResultPrefix + kRefused + "…", "ERROR 記録更新エラー: " + kRefused},
        ApiFailureCase{"update_401",
                       kUpdate,
                       {FakeResponse::json(401, "{}")},
                       in_result(kUnauthorized),
                       "ERROR 記録更新エラー: " + kUnauthorized},
        ApiFailureCase{"delete_404",
                       kDelete,
                       {FakeResponse::json(404, "{}")},
                       in_result("クライアントエラー: 404 Not Found"),
                       "ERROR 記録更新エラー: クライアントエラー: 404 Not Found"}),
    [](const auto& info) { return info.param.name; });

class CategoryReplies : public CategoryCommands, public ::testing::WithParamInterface<CommandCall> {};

TEST_P(CategoryReplies, SuccessFalseInA200ReplyResolvesUnchanged) {
  // A 200 reply with success false resolves with its error unchanged, for every command.
  api.enqueue_json(200, {{"success", false}, {"error", "x"}});
  EXPECT_EQ(caller.call_text(GetParam().command, GetParam().args), in_result("x"));
}

TEST_P(CategoryReplies, ReplyOfTheWrongShapeRejects) {
  api.enqueue_json(200, {{"success", "yes"}});
  std::string expected = R"(err:レスポンスの解析に失敗しました: invalid type: string "yes", expected a boolean)";
  // Only create adds the response body to the parse error.
  if (GetParam().command == "create_category") expected += R"( - body: Object {"success": String("yes")})";
  EXPECT_EQ(caller.call_text(GetParam().command, GetParam().args), expected);
  // The log line is the rejection text without its four-character "err:" prefix.
  EXPECT_EQ(logged().back(), "ERROR " + expected.substr(4));
}

// These three situations are checked by shared fixture helpers for each of the four commands.
TEST_P(CategoryReplies, NoStoredTokenRejects) { check_without_stored_token(GetParam()); }
TEST_P(CategoryReplies, UnreadableStoreRejects) { check_with_unreadable_store(GetParam()); }
TEST_P(CategoryReplies, BaseUrlWithoutHttpsRejects) { check_with_plain_http_base_url(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Commands, CategoryReplies, ::testing::Values(kGet, kCreate, kUpdate, kDelete),
                         [](const auto& info) { return info.param.command; });

// --- the bridge's argument rules for these commands ---

class CategoryArguments : public CategoryCommands, public ::testing::WithParamInterface<BridgeCase> {};

// Each case shows that the bridge refuses the arguments itself and names the key: a missing
// required key, null for a string, a value outside i32, a number where a string is expected, or a
// string where i64 is expected.
TEST_P(CategoryArguments, AreRejectedBeforeTheBodyRuns) { check_rejected_by_bridge(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryArguments,
    ::testing::Values(
        BridgeCase{"update_without_name",
                   {"update_category", {{"id", 1}, {"color", "#000000"}, {"sortOrder", 0}}},
                   "err:invalid args `name` for command `update_category`: command update_category missing required "
                   "key name"},
        BridgeCase{"update_without_sort_order",
                   {"update_category", {{"id", 1}, {"name", "n"}, {"color", "#000000"}}},
                   "err:invalid args `sortOrder` for command `update_category`: command update_category missing "
                   "required key sortOrder"},
        BridgeCase{
            "create_null_colour",
            {"create_category", {{"name", "n"}, {"categoryType", "duration"}, {"color", nullptr}, {"sortOrder", 0}}},
            "err:invalid args `color` for command `create_category`: invalid type: null, expected a string"},
        BridgeCase{"create_sort_order_beyond_i32",
                   {"create_category",
                    {{"name", "n"}, {"categoryType", "duration"}, {"color", "#000000"}, {"sortOrder", 2147483648LL}}},
                   "err:invalid args `sortOrder` for command `create_category`: invalid value: integer `2147483648`, "
                   "expected i32"},
        BridgeCase{"create_unit_as_number",
                   {"create_category",
                    {{"name", "n"}, {"categoryType", "duration"}, {"color", "#000000"}, {"sortOrder", 0}, {"unit", 5}}},
                   "err:invalid args `unit` for command `create_category`: invalid type: integer `5`, expected a "
                   "string"},
        BridgeCase{"delete_id_as_text",
                   {"delete_category", {{"id", "5"}}},
                   R"(err:invalid args `id` for command `delete_category`: invalid type: string "5", expected i64)"}),
    [](const auto& info) { return info.param.name; });
