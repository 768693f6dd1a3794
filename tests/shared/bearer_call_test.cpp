/*
 * Checks the two bearer_call finishers, which turn a CallResult (an ApiResponse or an ApiError)
 * into a typed result. finish_rejecting passes a failure's text on as the error. finish_in_result
 * hands that text to a callback that builds a value. An answered call is read strictly into Named
 * through read_value and debug_string, and both outcomes are logged. FirstError is also checked to
 * keep the first rejection it is given.
 */
#include "shared/bearer_call.hpp"

#include <gtest/gtest.h>

#include "shared/command_body.hpp"
#include "support/log_capture.hpp"

namespace {
namespace api = veltrin_lib::shared::api_client;
namespace call = veltrin_lib::shared::bearer_call;
namespace reader = veltrin_lib::shared::json_records::reader;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::logging::Level;

struct Named {
  std::string name;
};

// Reads Named field by field; since "name" is required, a missing or non-string value comes back
// as an error from read_record.
reader::Result read_value(const Json& value, Named& out) {
  const reader::Field fields[] = {reader::required("name", out.name)};
  return reader::read_record(value, "Named", fields);
}

// Gives the form shown in the success log line, for example "ok: Named { name: n }".
std::string debug_string(const Named& n) { return "Named { name: " + n.name + " }"; }

// A failed call passes its text on, whatever its kind; the kind is for the caller's decisions.
TEST(BearerCall, FailedCallsPassTheirTextOn) {
  const call::CallResult failed =
      std::unexpected(api::ApiError{api::ApiErrorKind::Forbidden, 403, "アクセスが拒否されました"});
  test_support::LogCapture log;
  // The ApiError's kind and status are dropped; only its text becomes the error.
  auto rejected = call::finish_rejecting<Named>("t", failed, "ok: ");
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error(), "アクセスが拒否されました");
  // Instead of failing, the failure text goes through the callback, and whatever the callback
  // returns becomes the result.
  auto resolved = call::finish_in_result<Named>("t", failed, "失敗: ", "成功: status=", [](const std::string& text) {
    return std::expected<Named, std::string>(Named{"failed: " + text});
  });
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->name, "failed: アクセスが拒否されました");
  // Across both calls two error lines are expected: one with the fixed failure prefix and one with
  // the prefix given to finish_in_result.
  EXPECT_EQ(log.messages(Level::Error),
            (std::vector<std::string>{"API呼び出し失敗: アクセスが拒否されました", "失敗: アクセスが拒否されました"}));
}

TEST(BearerCall, AnsweredCallsAreReadStrictly) {
  const call::CallResult answered = api::ApiResponse{Json{{"name", "n"}}, 201};
  test_support::LogCapture log;
  auto read = call::finish_rejecting<Named>("t", answered, "ok: ");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "n");
  // The status in the first line comes from the response (201 here), and the second line uses the
  // caller's prefix followed by debug_string.
  EXPECT_EQ(log.messages(Level::Info),
            (std::vector<std::string>{"API呼び出し成功: status=201", "ok: Named { name: n }"}));
  const call::CallResult wrong = api::ApiResponse{Json{{"name", 5}}, 200};
  // A number where a string is required fails the read; the error joins the reader's message with
  // a debug form of the whole body.
  EXPECT_EQ(
      call::finish_rejecting<Named>("t", wrong, "ok: ").error(),
      R"(レスポンスの解析に失敗しました: invalid type: integer `5`, expected a string - body: Object {"name": Number(5)})");
}

TEST(CommandBody, FirstErrorKeepsTheFirstRejection) {
  veltrin_lib::shared::ipc::FirstError e;
  int a = 0;
  int b = 0;
  // A success writes its value into the target, so a becomes 1.
  e.take(std::expected<int, std::string>(1), a);
  e.take(std::expected<int, std::string>(std::unexpected("first")), b);
  e.take(std::expected<int, std::string>(std::unexpected("second")), b);
  EXPECT_EQ(a, 1);
  // The later "second" rejection did not replace "first"; result returns the kept error even
  // though a holds a value.
  EXPECT_EQ(e.result(a).error(), "first");
}

}  // namespace
