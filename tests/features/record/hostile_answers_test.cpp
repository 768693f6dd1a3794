// Answers no real server sends must leave the application answering: refused like any other
// undecodable answer, and the next command served as usual.
#include <gtest/gtest.h>

#include "support/fake_record_api.hpp"
#include "support/hostile_input.hpp"

namespace {

using test_support::CommandCall;
using test_support::FakeResponse;
using veltrin_lib::shared::Json;

// The reader's refusal text for a body it cannot decode. Every case expects the command's answer
// and its last log line to end with it, so a hostile body has to surface exactly as a malformed
// body would.
const std::string kUndecodable = "レスポンスの解析に失敗しました: error decoding response body";

// One command under test. It holds the call to make, the answer and final log line expected when
// the body is hostile, and a plain body queued next with the answer it should give.
struct HostileCase {
  std::string name;
  // The log target the captured lines are filtered by before the last one is compared.
  std::string target;  // log target of the command
  CommandCall call;
  std::string expected;
  std::string last_log_line;
  std::string good_answer;  // the next call's answer
  std::string expected_next;
};

// Each case gets its own log capture, data home, fake API and caller, so log lines and queued
// answers never carry over between cases.
class HostileAnswer : public ::testing::TestWithParam<HostileCase> {
 protected:
  test_support::LogCapture capture;
  test_support::TempDataHome home;
  test_support::FakeRecordApi api;
  test_support::CommandCaller caller;
  // The test JWT is stored before any call, so each command runs with the same stored token.
  void SetUp() override { home.store_api_jwt(test_support::kTestJwt); }
};

TEST_P(HostileAnswer, IsRefusedAsUndecodableAndTheNextCallIsServed) {
  const auto& c = GetParam();
  // The body keeps a valid success/message pair and adds member "x" nested kHostileDepth levels
  // deep, so only the nesting separates it from an answer the record command would accept.
  api.enqueue(FakeResponse::json(200, test_support::object_with_deep_member(R"("success":true,"message":"ok")", "x",
                                                                            test_support::kHostileDepth)));
  EXPECT_EQ(caller.call_text(c.call.command, c.call.args), c.expected);
  auto lines = test_support::log_messages(capture, c.target);
  // Asserted rather than expected, because back() on an empty list would be undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), c.last_log_line);

  // The good answer is queued only after the hostile call has returned. The second call can
  // therefore only succeed if the first failure left the caller able to serve another request.
  api.enqueue(FakeResponse::json(200, c.good_answer));
  EXPECT_EQ(caller.call_text(c.call.command, c.call.args), c.expected_next);
  // Exactly two requests show that each call sent one request and that neither call was answered
  // without reaching the fake API.
  EXPECT_EQ(api.requests().size(), 2u);
}

const std::string kRecordTarget = "veltrin_lib::features::record::commands";
const std::string kCategoryTarget = "veltrin_lib::features::category::commands";

// The record command turns the failure into an "err:" answer. The two read commands answer "ok:"
// with success false and the message in error, and each logs under its own prefix. get_categories
// writes absent fields as null, while get_record_history leaves records out when it is absent.
INSTANTIATE_TEST_SUITE_P(
    Commands, HostileAnswer,
    ::testing::Values(HostileCase{"record",
                                  kRecordTarget,
                                  {"record", {{"action", "in"}, {"categoryId", 1}}},
                                  "err:" + kUndecodable,
                                  "ERROR API呼び出し失敗: " + kUndecodable,
                                  R"({"success":true,"message":"ok"})",
                                  R"(ok:{"success":true,"message":"ok"})"},
                      HostileCase{"get_categories",
                                  kCategoryTarget,
                                  {"get_categories", Json::object()},
                                  R"(ok:{"success":false,"category":null,"categories":null,"message":null,"error":")" +
                                      kUndecodable + R"("})",
                                  "ERROR カテゴリー取得エラー: " + kUndecodable,
                                  R"({"success":true,"categories":[]})",
                                  R"(ok:{"success":true,"category":null,"categories":[],"message":null,"error":null})"},
                      HostileCase{"get_record_history",
                                  kRecordTarget,
                                  {"get_record_history", {{"year", 2025}, {"month", 4}}},
                                  R"(ok:{"success":false,"error":")" + kUndecodable + R"("})",
                                  "ERROR 履歴取得エラー: " + kUndecodable,
                                  R"({"success":true})",
                                  R"(ok:{"success":true})"}),
    [](const auto& info) { return info.param.name; });

// An answer at the depth limit is read; its debug line stays bounded.
TEST(DeepButReadableAnswer, IsReadAndLoggedInABoundedForm) {
  test_support::LogCapture capture;
  test_support::TempDataHome home;
  home.store_api_jwt(test_support::kTestJwt);
  test_support::FakeRecordApi api;
  test_support::CommandCaller caller;
  // This is the same record call as in the hostile table, but with nesting of kMaxJsonDepth - 1,
  // so the body must be read in full and answered normally.
  api.enqueue(FakeResponse::json(200, test_support::object_with_deep_member(R"("success":true,"message":"ok")", "x",
                                                                            veltrin_lib::shared::kMaxJsonDepth - 1)));
  EXPECT_EQ(caller.call_text("record", {{"action", "in"}, {"categoryId", 1}}), R"(ok:{"success":true,"message":"ok"})");
  // The ellipsis is the only sign checked that the logged debug form of the long body was
  // shortened.
  EXPECT_TRUE(capture.contains("…")) << "the response body's debug form was not cut";
}

}  // namespace
