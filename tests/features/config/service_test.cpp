/*
 * Tests UserConfig's debug form and reader directly. It also checks that config::service saves are
 * never seen half done by a loader running at the same time.
 */
#include "features/config/service.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "shared/scratch_dir.hpp"
#include "support/log_capture.hpp"

namespace {
namespace config = veltrin_lib::features::config;

TEST(UserConfig, DebugFormEscapesTextsAndMasksTheToken) {
  config::UserConfig c{"a\tb", "\x01", "q\\", "秘密🔑", false};
  EXPECT_EQ(
      config::debug_form(c),
      R"(UserConfig { user_id: "a\tb", user_name: "\u{1}", turso_database_url: "q\\", turso_auth_token: ***(3文字), auto_sync: false })");
}

TEST(UserConfig, ReadersAgreeOnParsedValues) {
  auto value = veltrin_lib::shared::Json::parse(
      R"({"auto_sync":false,"turso_auth_token":"t","turso_database_url":"d","user_name":"n","user_id":"u"})");
  EXPECT_EQ(config::read_user_config(value), (config::UserConfig{"u", "n", "d", "t", false}));
  EXPECT_EQ(config::read_user_config(nullptr).error(), "invalid type: null, expected struct UserConfig");
}

// A reader thread loads in a loop while 200 saves of about 4000 bytes each run. Any load that
// fails or finds no config counts as a failure, and the last save must be the one read back.
TEST(UserConfigFile, ReadersNeverSeeAHalfWrittenFile) {
  test_support::ScratchDir dir;
  dir.use_as_app_support();
  test_support::LogCapture quiet("error");
  ASSERT_TRUE(config::service::save_user_config({"u", "n", "d", "t", true}));
  std::atomic<bool> done{false};
  std::atomic<int> failed_reads{0};
  std::thread reader([&] {
    while (!done) {
      auto loaded = config::service::load_user_config();
      if (!loaded || !*loaded) ++failed_reads;
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(config::service::save_user_config({"u" + std::to_string(i), std::string(4000, 'n'), "d", "t", true}));
  }
  done = true;
  reader.join();
  EXPECT_EQ(failed_reads.load(), 0);
  EXPECT_EQ((*config::service::load_user_config())->user_id, "u199");
}

}  // namespace
