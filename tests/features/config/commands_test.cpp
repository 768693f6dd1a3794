/*
 * Drives the get_user_config and set_user_config commands through a CommandCaller built from the
 * config module's register_commands, against the scratch folder set up by AppSupportTest. The
 * tests check the exact reply JSON and the bytes and permission modes of config.json under the
 * quorvel-log folder. They also check the log lines captured by LogCapture and that the auth
 * token's text never reaches a log or an error. Damaged, unreadable or misplaced files must be
 * rejected without being rewritten. Bad arguments must be rejected before the command body logs
 * anything.
 */
#include "features/config/commands.hpp"

#include <gtest/gtest.h>

#include "shared/environment.hpp"
#include "shared/platform_paths.hpp"
#include "support/app_support_test.hpp"
#include "support/command_caller.hpp"
#include "support/hostile_input.hpp"
#include "support/log_capture.hpp"

namespace {
namespace fs = std::filesystem;
namespace ipc = veltrin_lib::shared::ipc;
namespace environment = veltrin_lib::shared::environment;
namespace platform = veltrin_lib::shared::platform;
using test_support::mode_of;
using test_support::read_bytes;
using test_support::write_bytes;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::logging::Level;

// The token value; its middle part is searched for in logs and errors to prove the token is always
// masked.
constexpr const char* kToken = "tok-ZQXJ-9876";

// Built by concatenation so kToken is the only place the token text lives. The user name holds
// escaped quotes and non-ASCII text, to test escaping in both the file and the debug form.
Json sample_config() {
  return Json::parse(
      std::string(R"({"user_id":"u1","user_name":"山田 \"太郎\"","turso_database_url":"libsql://db.example",)") +
      R"("turso_auth_token":")" + kToken + R"(","auto_sync":true})");
}

// The exact bytes a save must produce: two-space indentation, members in declared order, no
// trailing newline, and the user name's quotes kept escaped.
const char* kSampleFile =
    "{\n"
    "  \"user_id\": \"u1\",\n"
    "  \"user_name\": \"山田 \\\"太郎\\\"\",\n"
    "  \"turso_database_url\": \"libsql://db.example\",\n"
    "  \"turso_auth_token\": \"tok-ZQXJ-9876\",\n"
    "  \"auto_sync\": true\n"
    "}";

class ConfigCommandsTest : public test_support::AppSupportTest {
 protected:
  // Removes HOME after each test, so a value set or cleared by one test, as NoHomeFolder does,
  // does not carry into the next.
  void TearDown() override { environment::unset("HOME"); }

  ipc::Reply call(std::string_view command, Json args = Json::object()) {
    return caller_.call(command, std::move(args));
  }

  // Paths where the commands are expected to keep their data; scratch_ comes from AppSupportTest.
  fs::path folder() const { return scratch_ / "quorvel-log"; }
  fs::path file() const { return folder() / "config.json"; }

  test_support::CommandCaller caller_{test_support::table_of(veltrin_lib::features::config::register_commands)};
};

// A first read creates the folder with mode 0700 but writes no file, and still succeeds with a
// null config. The four info lines fix both the content and the order of the log.
TEST_F(ConfigCommandsTest, FirstStartCreatesTheFolderAndFindsNothing) {
  test_support::LogCapture log;
  auto reply = call("get_user_config");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"success":true,"message":"設定が見つかりません","config":null})");
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string>{
                                           "get_user_config: 設定取得開始",
                                           "load_user_config: 設定ファイルパス = \"" + file().string() + "\"",
                                           "load_user_config: 設定ファイルが存在しません",
                                           "get_user_config: 設定が見つかりません",
                                       }));
}

// Saving writes exactly kSampleFile with mode 0600, and loading gives the same JSON back. The
// token shows only as ***(13文字), where 13 is the character count of kToken. Each command must log
// the debug form exactly once. The folder must hold a single entry afterwards, so a save leaves no
// temporary file behind.
TEST_F(ConfigCommandsTest, RoundTripWritesTheExactFileAndLogsNoToken) {
  test_support::LogCapture log;
  auto saved = call("set_user_config", Json{{"config", sample_config()}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->dump(), R"({"success":true,"message":"設定を保存しました"})");
  EXPECT_EQ(read_bytes(file()), kSampleFile);
  EXPECT_EQ(mode_of(file()), 0600u);

  auto loaded = call("get_user_config");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ((*loaded)["message"], "設定を取得しました");
  EXPECT_EQ((*loaded)["config"], sample_config());

  EXPECT_FALSE(log.contains("ZQXJ")) << log.all();
  const std::string debug_form =
      R"(UserConfig { user_id: "u1", user_name: "山田 \"太郎\"", turso_database_url: "libsql://db.example", )"
      R"(turso_auth_token: ***(13文字), auto_sync: true })";
  auto debug = log.messages(Level::Debug);
  EXPECT_EQ(std::ranges::count(debug, "set_user_config: config = " + debug_form), 1);
  EXPECT_EQ(std::ranges::count(debug, "get_user_config: config = " + debug_form), 1);
  EXPECT_TRUE(log.contains("\"turso_auth_token\": \"***(13文字)\""));
  EXPECT_TRUE(log.contains("load_user_config: 設定パース成功 - user_id='u1', user_name='山田 \"太郎\"'"));
  EXPECT_TRUE(log.contains("save_user_config: ファイル書き込み成功"));
  // Only the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

// An unknown member in the file is tolerated on read but not kept in the result, so saving the
// loaded config rewrites the file without theme.
TEST_F(ConfigCommandsTest, ExtraMemberIsReadAndDroppedOnTheNextSave) {
  fs::create_directories(folder());
  auto with_theme = sample_config();
  with_theme["theme"] = "dark";
  write_bytes(file(), with_theme.dump());
  auto loaded = call("get_user_config");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ((*loaded)["config"], sample_config());
  ASSERT_TRUE(call("set_user_config", Json{{"config", (*loaded)["config"]}}));
  EXPECT_EQ(read_bytes(file()), kSampleFile);
}

// Each case writes bad bytes and expects get_user_config to fail with an error starting with the
// given prefix. It also expects exactly one error log line repeating that error and the file left
// byte for byte as it was. The token text must be absent from both log and error, even when the
// file held it. Syntax errors are compared only up to the column, since the column depends on the
// input. Invalid UTF-8 is a storage error rather than a config error, and over-deep nesting is
// refused as a parse error.
TEST_F(ConfigCommandsTest, DamagedFilesAreRejectedAndLeftAlone) {
  struct Case {
    std::string bytes;
    std::string error;  // a prefix of the rejection
  };
  const std::string config_error = "設定エラー: JSON パース エラー: ";
  const Case cases[] = {
      {R"({"user_id":"u","user_name":"n","turso_database_url":"d","turso_auth_token":"tok-ZQXJ-9876"})",
       config_error + "missing field `auto_sync`。システム管理者に連絡してください。"},
      {"",
       config_error + "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input"},
      {R"({"user_id":null,"user_name":"n","turso_database_url":"d","turso_auth_token":"t","auto_sync":true})",
       config_error + "invalid type: null, expected a string"},
      {R"({"user_id":"u","user_id":"v","user_name":"n","turso_database_url":"d","turso_auth_token":"t","auto_sync":true})",
       config_error + "duplicate field `user_id`"},
      {R"({"user_id":"u","user_name":"n","turso_database_url":"d","turso_auth_token":"t","auto_sync":"true"})",
       config_error + "invalid type: string \"true\", expected a boolean"},
      {"[]", config_error + "invalid type: sequence, expected struct UserConfig"},
      {R"({"turso_auth_token": "tok-ZQXJ-9876)", config_error + "parse error at line 1, column "},
      {"{\"user_id\": \"\xff\"}", "ストレージエラー: ファイル操作エラー: stream did not contain valid UTF-8"},
      {test_support::object_with_deep_member(R"("turso_auth_token":"tok-ZQXJ-9876")", "theme",
                                             test_support::kHostileDepth),
       config_error + "parse error at line 1, column "},
  };
  fs::create_directories(folder());
  for (const auto& c : cases) {
    write_bytes(file(), c.bytes);
    test_support::LogCapture log;
    auto reply = call("get_user_config");
    ASSERT_FALSE(reply) << c.bytes;
    EXPECT_TRUE(reply.error().starts_with(c.error)) << reply.error();
    EXPECT_EQ(log.messages(Level::Error), std::vector<std::string>{"get_user_config: エラー発生 - " + reply.error()});
    EXPECT_EQ(read_bytes(file()), c.bytes);
    EXPECT_FALSE(log.contains("ZQXJ")) << log.all();
    EXPECT_EQ(reply.error().find("ZQXJ"), std::string::npos);
  }
}

// A directory in place of config.json makes reading fail with the OS error text and makes saving
// fail too. The folder must still hold only that directory, so the failed save leaves no extra
// file.
TEST_F(ConfigCommandsTest, FolderInPlaceOfTheFile) {
  fs::create_directories(file());
  auto read = call("get_user_config");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "ストレージエラー: ファイル操作エラー: Is a directory (os error 21)");
  test_support::LogCapture log;
  auto write = call("set_user_config", Json{{"config", sample_config()}});
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().starts_with("ストレージエラー: ファイル操作エラー: ")) << write.error();
  EXPECT_EQ(log.messages(Level::Error), std::vector<std::string>{"set_user_config: 保存エラー - " + write.error()});
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(ConfigCommandsTest, UnreadableFile) {
  // Permission bits do not stop root, so the test is skipped when run as root.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  fs::create_directories(folder());
  write_bytes(file(), sample_config().dump());
  fs::permissions(file(), fs::perms::none);
  auto reply = call("get_user_config");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "ストレージエラー: ファイルへのアクセス権限がありません");
}

// With XDG_DATA_HOME and HOME empty and the user-database home set to an empty optional, no config
// folder can be found. Both commands then return the same config error. Restore calls
// set_user_database_home with nullopt when the test ends, even if an expectation fails.
TEST_F(ConfigCommandsTest, NoHomeFolder) {
  environment::set("XDG_DATA_HOME", "");
  environment::set("HOME", "");
  platform::testing::set_user_database_home(std::optional<std::string>{});
  struct Restore {
    ~Restore() { platform::testing::set_user_database_home(std::nullopt); }
  } restore;
  const std::string text = "設定エラー: 設定ディレクトリが見つかりません。システム管理者に連絡してください。";
  EXPECT_EQ(call("get_user_config").error(), text);
  EXPECT_EQ(call("set_user_config", Json{{"config", sample_config()}}).error(), text);
}

// A valid file is saved first. Each malformed argument must then fail with the invalid args text,
// which names the argument config and the command before the reader's own message. Each must also
// log nothing and leave the file unchanged.
TEST_F(ConfigCommandsTest, MalformedArgumentIsRejectedBeforeTheBody) {
  ASSERT_TRUE(call("set_user_config", Json{{"config", sample_config()}}));
  struct Case {
    Json args;
    std::string error;
  };
  auto with_text_flag = sample_config();
  with_text_flag["auto_sync"] = "true";
  auto without_url = sample_config();
  without_url.erase("turso_database_url");
  const Case cases[] = {
      {Json{{"config", with_text_flag}},
       "invalid args `config` for command `set_user_config`: invalid type: string \"true\", expected a boolean"},
      {Json{{"config", without_url}},
       "invalid args `config` for command `set_user_config`: missing field `turso_database_url`"},
      {Json::object(),
       "invalid args `config` for command `set_user_config`: command set_user_config missing required key config"},
      {Json{{"config", 5}},
       "invalid args `config` for command `set_user_config`: invalid type: integer `5`, expected a map"},
  };
  for (const auto& c : cases) {
    test_support::LogCapture log;
    auto reply = call("set_user_config", c.args);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_TRUE(log.lines().empty());
  }
  EXPECT_EQ(read_bytes(file()), kSampleFile);
  // The members may also come as an array in declared order.
  ASSERT_TRUE(call("set_user_config", Json{{"config", Json::array({"u2", "n", "d", "t", false})}}));
  // Reading back confirms the array was mapped by position, its first element becoming user_id.
  EXPECT_EQ((*call("get_user_config"))["config"]["user_id"], "u2");
}

}  // namespace
