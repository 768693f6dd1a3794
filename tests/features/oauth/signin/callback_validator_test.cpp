/*
 * Tests how CallbackValidator judges an OAuth redirect query, what it keeps, and what it logs.
 * Every case builds a fresh validator on a Clock whose time the test changes directly. The tables
 * cover the order of checks in validate_callback, the expiry limit of a registered state, single
 * use of a state, renewal when a state is registered again, and escaping and length-only logging.
 * validate_state serves as a probe after each call: it shows whether a state was consumed, and the
 * probe consumes the state itself.
 */
#include "features/oauth/signin/callback_validator.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace {

using namespace veltrin_lib::features::oauth;
using veltrin_lib::shared::logging::Level;
using namespace std::chrono_literals;

// The lambda from function captures this, so the Clock must outlive the validator, and any write
// to now is seen on the next read. The extra 500 ms on the start time makes fractional elapsed
// seconds appear, so truncation to whole seconds can be tested.
struct Clock {
  std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 500ms;
  WallClock function() {
    return [this] { return now; };
  }
};

// Shorthand for an absent field in the brace-initialised queries and results.
std::optional<std::string> none;

// The order is error parameter, then code, then state. "Access_Denied" falls into Unknown, so
// error names are matched case-sensitively. An empty code or state counts as missing. A field is
// echoed in the result only once its own check has passed or been reached.
TEST(CallbackValidator, ChecksInTheirFixedOrder) {
  struct Case {
    std::string name;
    CallbackQuery query;
    CallbackResult expected;
    bool state_still_registered;
  };
  // Only the valid case consumes "s". Every failure returns before the state is used up, because
  // error and code checks come first or the state did not match.
  const std::vector<Case> cases = {
      {"access denied wins over everything",
       {"c", "s", "access_denied", none},
       {false, CallbackError::AccessDenied, "ユーザーによって認証がキャンセルされました", none, none},
       true},
      {"invalid request",
       {none, none, "invalid_request", "d"},
       {false, CallbackError::InvalidRequest, "認証リクエストが無効です", none, none},
       true},
      {"other error with description",
       {none, none, "server_error", "x"},
       {false, CallbackError::Unknown, "OAuth認証エラー: server_error - x", none, none},
       true},
      {"other error without description",
       {none, none, "Access_Denied", none},
       {false, CallbackError::Unknown, "OAuth認証エラー: Access_Denied - 詳細不明", none, none},
       true},
      {"empty code keeps the state",
       {"", "s", none, none},
       {false, CallbackError::MissingCode, "認証コードが含まれていません", none, "s"},
       true},
      {"missing code",
       {none, none, none, none},
       {false, CallbackError::MissingCode, "認証コードが含まれていません", none, none},
       true},
      {"missing state keeps the code",
       {"c", none, none, none},
       {false, CallbackError::InvalidState, "stateパラメータが含まれていません", "c", none},
       true},
      {"empty state",
       {"c", "", none, none},
       {false, CallbackError::InvalidState, "stateパラメータが含まれていません", "c", none},
       true},
      {"unknown state",
       {"c", "other", none, none},
       {false, CallbackError::InvalidState, "無効なstateパラメータです", "c", "other"},
       true},
      {"valid", {"c", "s", none, none}, {true, std::nullopt, none, "c", "s"}, false},
  };
  for (const auto& c : cases) {
    Clock clock;
    CallbackValidator validator(clock.function());
    validator.register_state("s");
    auto result = validator.validate_callback(c.query);
    EXPECT_EQ(result.success, c.expected.success) << c.name;
    EXPECT_EQ(result.error_kind, c.expected.error_kind) << c.name;
    EXPECT_EQ(result.error_message, c.expected.error_message) << c.name;
    EXPECT_EQ(result.code, c.expected.code) << c.name;
    EXPECT_EQ(result.state, c.expected.state) << c.name;
    // No time passes in this test, so the probe returns a value exactly when "s" is still
    // registered.
    EXPECT_EQ(validator.validate_state("s").has_value(), c.state_still_registered) << c.name;
  }
}

// -5 s shows that a clock stepping backwards does not count as expiry. 660 s is the first age
// rejected, because the 0.5 s base offset never rounds an age up.
TEST(CallbackValidator, ExpiryBoundariesAndReuse) {
  struct Case {
    std::chrono::milliseconds age;
    std::optional<CallbackError> failure;
  };
  const std::vector<Case> cases = {
      {-5s, std::nullopt},       // registered "in the future"
      {659999ms, std::nullopt},  // 659.999 s truncates to 659
      {660s, CallbackError::ExpiredState},
      {100000s, CallbackError::ExpiredState},
  };
  for (const auto& c : cases) {
    Clock clock;
    CallbackValidator validator(clock.function());
    validator.register_state("abc");
    // The age is measured from registration, so the clock moves only after register_state.
    clock.now += c.age;
    auto checked = validator.validate_state("abc");
    // Maps a success to nullopt so that it compares against the table's expected failure.
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.failure) << c.age.count();
    // Used once, whatever the outcome.
    EXPECT_EQ(validator.validate_state("abc").error(), CallbackError::InvalidState);
  }
}

// After 1200 s in total but only 600 s since the second registration, the state is still valid. So
// registering again resets the stored time instead of keeping the first one, and 600 s stays under
// the 660 s limit.
TEST(CallbackValidator, RegisteringAgainRenewsTheTime) {
  Clock clock;
  CallbackValidator validator(clock.function());
  validator.register_state("s");
  clock.now += 600s;
  validator.register_state("s");
  clock.now += 600s;
  EXPECT_TRUE(validator.validate_state("s"));
}

// 725 s is logged as 12 minutes by truncating division (725 / 60 = 12). The state "ステート" is logged
// as length 4, its character count, not its 12 UTF-8 bytes. The expected warnings come in exact
// order: expiry and failure from validate_callback, then "invalid" from validate_state, because
// the expired state was already removed.
TEST(CallbackValidator, LogLinesShowLengthsNotStates) {
  test_support::LogCapture logs;
  Clock clock;
  CallbackValidator validator(clock.function());
  validator.register_state("ステート");
  clock.now += 725s;
  validator.validate_callback({"code", "ステート", none, none});
  validator.validate_state("ステート");
  validator.validate_callback({none, none, "e\r\n", "d\n\"q\\"});
  auto infos = logs.messages(Level::Info);
  EXPECT_NE(std::find(infos.begin(), infos.end(), "新しいstateパラメータを登録しました: 4"), infos.end());
  const std::vector<std::string> warns = {
      "stateパラメータが期限切れです: 4 (12分経過)",
      "stateパラメータの検証に失敗しました: ExpiredState",
      "無効なstateパラメータです: 4",
  };
  EXPECT_EQ(logs.messages(Level::Warn), warns);
  // The error name has its CR and LF escaped. The description is shown as Some("…") with its
  // quote, backslash and newline escaped.
  EXPECT_EQ(logs.messages(Level::Error),
            std::vector<std::string>{"OAuth認証エラー: e\\r\\n - Some(\"d\\n\\\"q\\\\\")"});
  EXPECT_FALSE(logs.contains("ステート"));
}

TEST(CallbackValidator, EscapesControlCharacters) {
  EXPECT_EQ(escape_control("a\tb\x01\x7f\xc2\x85ü—"), "a\\tb\\u{1}\\u{7f}\\u{85}ü—");
  // escape_control leaves quotes and backslashes alone; only debug_optional escapes them, inside
  // its Some("…") form.
  EXPECT_EQ(escape_control("\"\\"), "\"\\");
  EXPECT_EQ(debug_optional(std::nullopt), "None");
  EXPECT_EQ(debug_optional(std::string("x\"\\\n")), "Some(\"x\\\"\\\\\\n\")");
  EXPECT_EQ(callback_error_name(CallbackError::MissingCode), "MissingCode");
}

}  // namespace
