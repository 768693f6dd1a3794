#pragma once
// A loopback record API for tests: while a FakeRecordApi lives, the app's record API base URL
// points at it; it records every request and answers as the test tells it. TempDataHome gives
// the test its own token store.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shared/http_client.hpp"
#include "shared/json.hpp"
#include "support/command_caller.hpp"
#include "support/fake_https_server.hpp"
#include "support/log_capture.hpp"

namespace test_support {

// Points the record API's base URL at `url` while it lives; restores the previous one after.
class ScopedRecordApiUrl {
 public:
  explicit ScopedRecordApiUrl(std::string url);
  ~ScopedRecordApiUrl();
  ScopedRecordApiUrl(const ScopedRecordApiUrl&) = delete;
  ScopedRecordApiUrl& operator=(const ScopedRecordApiUrl&) = delete;

 private:
  std::string previous_;
};

class FakeRecordApi {
 public:
  // base_path is put between the server's address and the API's paths ("/prod" gives
  // https://127.0.0.1:port/prod as the base URL).
  explicit FakeRecordApi(std::string base_path = "");
  FakeRecordApi(const FakeRecordApi&) = delete;
  FakeRecordApi& operator=(const FakeRecordApi&) = delete;

  std::string base_url() const;
  FakeHttpsServer& server() { return server_; }

  // One-off answers, used in order before anything else.
  void enqueue(FakeResponse response);
  void enqueue_json(unsigned status, const veltrin_lib::shared::Json& body);
  // A standing answer for a method and a path below the base (query ignored), e.g.
  // answer("GET", "desktop/categories", ...).
  void answer(std::string method, std::string path, FakeResponse response);

  std::vector<RecordedRequest> requests() const;

 private:
  FakeHttpsServer server_;
  std::string base_path_;
  ScopedRecordApiUrl url_;
  std::shared_ptr<std::map<std::pair<std::string, std::string>, FakeResponse>> routes_;
};

// A fresh XDG_DATA_HOME (so a fresh token store) while it lives.
class TempDataHome {
 public:
  TempDataHome();
  ~TempDataHome();
  TempDataHome(const TempDataHome&) = delete;
  TempDataHome& operator=(const TempDataHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path token_store_path() const;

  // Stores the product JWT under api_jwt_token through the app's token store.
  void store_api_jwt(std::string_view token) const;
  // Replaces the token store with bytes that are not a JSON object, so every read fails.
  void break_token_store() const;

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

// A token in JWT form (three base64url parts); its characters are easy to search for in logs.
inline constexpr const char* kTestJwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ0ZXN0LXVzZXIifQ.c2lnbmF0dXJlWFla";

// "LEVEL message" for each log line of one target, in order.
std::vector<std::string> log_messages(const LogCapture& capture, std::string_view target);

// One call of a command as the page makes it.
struct CommandCall {
  std::string command;
  veltrin_lib::shared::Json args;
};

// A failed call to the record API and how a command reports it.
struct ApiFailureCase {
  std::string name;
  CommandCall call;
  std::vector<FakeResponse> answers;  // none: nothing listens at the base URL
  std::string expected;               // the caller's text; a prefix when it ends in "…"
  std::string last_log_line;          // the beginning of the command's last log line
};

std::vector<FakeResponse> answered_twice(unsigned status);

// A call the bridge rejects before its body runs, and the caller's text.
struct BridgeCase {
  std::string name;
  CommandCall call;
  std::string expected;
};

// A fixture for the record and category commands: a fake record API, a fresh token store that
// holds kTestJwt, captured log lines and a caller through the dispatcher.
class RecordApiTest : public ::testing::Test {
 protected:
  explicit RecordApiTest(std::string_view log_target) : log_target_(log_target) {}
  void SetUp() override;

  std::string call(const CommandCall& c) { return caller.call_text(c.command, c.args); }
  // "LEVEL message" of the commands' own log lines.
  std::vector<std::string> logged() const { return log_messages(capture, log_target_); }
  bool logged_line(std::string_view line) const;
  // The token's characters never reach a log or diagnostic line.
  void expect_no_token_in_output() const;

  void check_api_failure(const ApiFailureCase& c);
  // Rejected by the bridge: no log line, no request.
  void check_rejected_by_bridge(const BridgeCase& c);
  // The three preparation steps' rejections; no request is sent.
  void check_without_stored_token(const CommandCall& c);
  void check_with_unreadable_store(const CommandCall& c);
  void check_with_plain_http_base_url(const CommandCall& c);

  LogCapture capture;
  TempDataHome home;
  FakeRecordApi api;
  CommandCaller caller;

 private:
  std::string log_target_;
};

// EXPECT that `actual` equals `expected`, or begins with it when it ends in "…".
void expect_text(const std::string& actual, const std::string& expected);

}  // namespace test_support
