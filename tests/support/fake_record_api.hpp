#pragma once
// A loopback record API for tests: while a FakeRecordApi lives, the app's record API base URL
// points at it; it records every request and answers as the test tells it. TempDataHome gives
// the test its own token store.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/dispatcher.hpp"
#include "shared/http_client.hpp"
#include "shared/json.hpp"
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

// Calls commands by name through the application's command table and dispatcher, as the page
// does, with a shared HTTP client and no application handle.
class CommandCaller {
 public:
  CommandCaller();
  veltrin_lib::shared::ipc::Reply call(std::string_view command, veltrin_lib::shared::Json args);
  // "ok:" and the compact JSON of a resolved call, or "err:" and the rejection text.
  std::string call_text(std::string_view command, veltrin_lib::shared::Json args);

 private:
  std::optional<veltrin_lib::shared::ipc::Dispatcher> dispatcher_;
};

std::string reply_text(const veltrin_lib::shared::ipc::Reply& reply);

// "LEVEL message" for each log line of one target, in order.
std::vector<std::string> log_messages(const LogCapture& capture, std::string_view target);

}  // namespace test_support
