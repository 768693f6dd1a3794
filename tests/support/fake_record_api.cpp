#include "support/fake_record_api.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "shared/env_config.hpp"
#include "shared/environment.hpp"
#include "shared/secure_storage.hpp"

namespace test_support {
namespace env_config = veltrin_lib::shared::env_config;
namespace environment = veltrin_lib::shared::environment;
using veltrin_lib::shared::Json;

ScopedRecordApiUrl::ScopedRecordApiUrl(std::string url) {
  auto config = env_config::env_config();
  previous_ = config.record_api_url;
  config.record_api_url = std::move(url);
  env_config::testing::set(std::move(config));
}

ScopedRecordApiUrl::~ScopedRecordApiUrl() {
  auto config = env_config::env_config();
  config.record_api_url = previous_;
  env_config::testing::set(std::move(config));
}

namespace {
std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }
}  // namespace

FakeRecordApi::FakeRecordApi(std::string base_path)
    : base_path_(std::move(base_path)),
      url_(server_.base_url() + base_path_),
      routes_(std::make_shared<std::map<std::pair<std::string, std::string>, FakeResponse>>()) {
  // The handler runs on the server's thread; routes are only added before requests are sent.
  auto routes = routes_;
  server_.set_handler([routes](const RecordedRequest& request) {
    auto it = routes->find({request.method, path_of(request.target)});
    if (it != routes->end()) return it->second;
    return FakeResponse::json(404, R"({"error":"not found"})");
  });
}

std::string FakeRecordApi::base_url() const { return server_.base_url() + base_path_; }

void FakeRecordApi::enqueue(FakeResponse response) { server_.enqueue(std::move(response)); }

void FakeRecordApi::enqueue_json(unsigned status, const Json& body) {
  server_.enqueue(FakeResponse::json(status, body.dump()));
}

void FakeRecordApi::answer(std::string method, std::string path, FakeResponse response) {
  (*routes_)[{std::move(method), base_path_ + "/" + path}] = std::move(response);
}

std::vector<RecordedRequest> FakeRecordApi::requests() const { return server_.requests(); }

TempDataHome::TempDataHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "records-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  auto current = environment::get("XDG_DATA_HOME");
  previous_ = current;
  environment::set("XDG_DATA_HOME", path_.string());
}

TempDataHome::~TempDataHome() {
  if (previous_) {
    environment::set("XDG_DATA_HOME", *previous_);
  } else {
    environment::unset("XDG_DATA_HOME");
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDataHome::token_store_path() const {
  return path_ / veltrin_lib::shared::secure_storage::kBundleIdentifier /
         veltrin_lib::shared::secure_storage::kStoreFileName;
}

void TempDataHome::store_api_jwt(std::string_view token) const {
  auto stored = veltrin_lib::shared::secure_storage::SecureStorage::open().set_string("api_jwt_token", token);
  if (!stored) throw std::runtime_error(stored.error());
}

void TempDataHome::break_token_store() const {
  std::filesystem::create_directories(token_store_path().parent_path());
  std::ofstream(token_store_path(), std::ios::trunc) << "[]";
}

std::vector<std::string> log_messages(const LogCapture& capture, std::string_view target) {
  // "<timestamp> <level, 5 wide> <target>: <message>"
  std::vector<std::string> result;
  std::string marker = " " + std::string(target) + ": ";
  for (const auto& line : capture.lines()) {
    auto at = line.find(marker);
    if (at == std::string::npos || at < 6) continue;
    auto level_start = line.rfind(' ', at - 1);
    std::string level = line.substr(level_start + 1, at - level_start - 1);
    result.push_back(level + " " + line.substr(at + marker.size()));
  }
  return result;
}

std::vector<FakeResponse> answered_twice(unsigned status) {
  return {FakeResponse::json(status, "{}"), FakeResponse::json(status, "{}")};
}

void expect_text(const std::string& actual, const std::string& expected) {
  const std::string ellipsis = "…";
  if (expected.ends_with(ellipsis)) {
    EXPECT_TRUE(actual.starts_with(expected.substr(0, expected.size() - ellipsis.size()))) << actual;
  } else {
    EXPECT_EQ(actual, expected);
  }
}

void RecordApiTest::SetUp() { home.store_api_jwt(kTestJwt); }

bool RecordApiTest::logged_line(std::string_view line) const {
  auto lines = logged();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void RecordApiTest::expect_no_token_in_output() const {
  auto all = capture.all();
  std::string_view token = kTestJwt;
  for (std::size_t start = 0; start <= token.size();) {
    auto dot = std::min(token.find('.', start), token.size());
    auto part = token.substr(start, dot - start);
    if (!part.empty()) {
      EXPECT_EQ(all.find(part), std::string::npos) << part;
    }
    start = dot + 1;
  }
}

void RecordApiTest::check_api_failure(const ApiFailureCase& c) {
  std::optional<ScopedRecordApiUrl> nowhere;
  if (c.answers.empty()) nowhere.emplace("https://127.0.0.1:" + std::to_string(unused_port()));
  for (const auto& answer : c.answers) api.enqueue(answer);

  expect_text(call(c.call), c.expected);
  auto lines = logged();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with(c.last_log_line)) << lines.back();
  expect_no_token_in_output();
}

void RecordApiTest::check_rejected_by_bridge(const BridgeCase& c) {
  EXPECT_EQ(call(c.call), c.expected);
  EXPECT_TRUE(logged().empty());
  EXPECT_TRUE(api.requests().empty());
}

void RecordApiTest::check_without_stored_token(const CommandCall& c) {
  TempDataHome empty_home;
  EXPECT_EQ(call(c), "err:アクセストークンが見つかりません。ログインしてください。");
  EXPECT_TRUE(api.requests().empty());
}

void RecordApiTest::check_with_unreadable_store(const CommandCall& c) {
  home.break_token_store();
  expect_text(call(c), "err:トークン情報の読み込みに失敗: …");
  EXPECT_TRUE(api.requests().empty());
}

void RecordApiTest::check_with_plain_http_base_url(const CommandCall& c) {
  ScopedRecordApiUrl plain("http://127.0.0.1:1");
  EXPECT_EQ(call(c), "err:APIサーバーのURLはHTTPS必須です");
  EXPECT_TRUE(logged_line("ERROR APIクライアント作成失敗: APIサーバーのURLはHTTPS必須です"));
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace test_support
