/*
 * Checks env_config. dotenv::parse turns .env text into assignments, handling export prefixes,
 * quotes, escapes, comments and $-substitution, and stops at the first invalid line.
 * load_env_config finds the nearest .env file walking up from a folder and sets its variables only
 * where the environment has none. It then reads the two API URLs, falling back to defaults.
 * env_config() is built once and then cached. The fixture unsets every variable it uses before and
 * after each test.
 */
#include "shared/env_config.hpp"

#include <map>

#include <gtest/gtest.h>
#include <unistd.h>

#include "shared/environment.hpp"
#include "shared/scratch_dir.hpp"

namespace {
namespace fs = std::filesystem;
namespace env_config = veltrin_lib::shared::env_config;
namespace environment = veltrin_lib::shared::environment;
using env_config::dotenv::Assignment;

// Parses with a fixed environment; gives key=value lines of what was assigned.
std::vector<std::string> parse(std::string_view text, std::map<std::string, std::string> env = {}) {
  // Answers only from the given map, so results do not depend on the real process environment.
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  std::vector<std::string> out;
  // Each assignment is flattened to "key=value" so a whole file compares as one list.
  for (const auto& a : env_config::dotenv::parse(text, lookup)) out.push_back(a.key + "=" + a.value);
  return out;
}

TEST(DotenvParse, LineRules) {
  struct Case {
    std::string text;
    std::vector<std::string> assigned;
  };
  // Single quotes keep text literal, and double quotes take backslash escapes. A # starts a
  // comment only after whitespace or at the start of a value: "A=a#b" keeps it, and "C=\"q\"#d"
  // gives q#d. export is a prefix only when whitespace follows, so "export=1" assigns a key named
  // export.
  const Case cases[] = {
      {"", {}},
      {"   \n\t\n# comment\n  # indented comment", {}},
      {"A=1\nB = 2\n  C=  3  ", {"A=1", "B=2", "C=3"}},
      {"export AUTH_API_URL=\"https://h/prod\"  # the gateway", {"AUTH_API_URL=https://h/prod"}},
      {"export\tA=1\nexport   B = 2", {"A=1", "B=2"}},
      {"export=1\nexport =2\nexportA=3", {"export=1", "export=2", "exportA=3"}},
      {"A.b_9=1\n_X=2", {"A.b_9=1", "_X=2"}},
      {"A='a'\"b\"c", {"A=abc"}},
      {"A=a#b\nB=a #c\nC=\"q\"#d", {"A=a#b", "B=a", "C=q#d"}},
      {"A=\nB= # only a comment\nC=#", {"A=", "B=", "C="}},
      {"A='$HOME \\n \"x\"'", {"A=$HOME \\n \"x\""}},
      {"A=\"a\\nb\\\\c\\\"d\\'e\\$f\\ g\"", {"A=a\nb\\c\"d'e$f g"}},
      {"A=a\\ b\\$c", {"A=a b$c"}},
      {"A=x\r\nB=y\r\n", {"A=x", "B=y"}},
      {"A=\"a b\"   \t", {"A=a b"}},
      // Substitution: bare names are letters and digits only; braces take anything.
      {"BASE=x\nRECORD_API_URL=${BASE}/prod\nR2=$BASE_URL\nR3=\"$BASE\"\nR4=a$-b$",
       {"BASE=x", "RECORD_API_URL=x/prod", "R2=x_URL", "R3=x", "R4=a-b"}},
      {"A=$X1$X2\nB=${X Y}", {"A=12", "B=sp"}},
      {"A=$変数!", {"A=v!"}},
      {"A=$UNKNOWN.", {"A=."}},
      // The environment wins over an earlier line; an earlier line counts even when not applied.
      {"HOME=file\nA=$HOME\nB=$EARLY\nEARLY=late", {"HOME=file", "A=/home/env", "B=", "EARLY=late"}},
      // The first invalid line stops the file.
      {"A=1\nKEY=a b\nC=3", {"A=1"}},
      {"A=1\n1A=2\nC=3", {"A=1"}},
      {"A=1\nA-B=2\nC=3", {"A=1"}},
      {"A=1\nB\nC=3", {"A=1"}},
      {"A=1\nexport B\nC=3", {"A=1"}},
      {"A=1\nB=\"open\nC=3", {"A=1"}},
      {"A=1\nB='open\nC=3", {"A=1"}},
      {"A=1\nB=${OPEN\nC=3", {"A=1"}},
      {"A=1\nB=\\q\nC=3", {"A=1"}},
      {"A=1\nB=x\\\nC=3", {"A=1"}},
      {"A=1\nB=\xff\nC=3", {"A=1"}},
  };
  // Worked cases: "R2=$BASE_URL" reads the bare name BASE and gives x followed by _URL. $HOME
  // takes /home/env from this map even though an earlier line set HOME, and $EARLY is empty
  // because EARLY is assigned only on a later line.
  const std::map<std::string, std::string> env = {
      {"HOME", "/home/env"}, {"X1", "1"}, {"X2", "2"}, {"X Y", "sp"}, {"変数", "v"}};
  for (const auto& c : cases) EXPECT_EQ(parse(c.text, env), c.assigned) << c.text;
}

class EnvConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing both before and after keeps values from the shell or an earlier test from leaking
    // in.
    for (auto name : kNames) environment::unset(name);
  }
  void TearDown() override {
    for (auto name : kNames) environment::unset(name);
  }
  static constexpr const char* kNames[] = {"AUTH_API_URL", "RECORD_API_URL", "BASE", "FROM_FILE", "AFTER"};
  test_support::ScratchDir dir;
};

TEST_F(EnvConfigTest, DefaultsWithoutFileOrVariables) {
  auto config = env_config::load_env_config(dir.path());
  EXPECT_EQ(config.auth_api_url, env_config::kDefaultAuthApiUrl);
  EXPECT_EQ(config.record_api_url, env_config::kDefaultRecordApiUrl);
  for (std::string url : {env_config::kDefaultAuthApiUrl, env_config::kDefaultRecordApiUrl}) {
    // The defaults are checked only for shape: 64 characters, https, ending in /prod.
    EXPECT_EQ(url.size(), 64u);
    EXPECT_TRUE(url.starts_with("https://"));
    EXPECT_TRUE(url.ends_with("/prod"));
  }
}

TEST_F(EnvConfigTest, FileInAParentFolderPastAFolderNamedDotEnv) {
  // The folder named .env inside b is passed over; the search keeps walking up to the file in a.
  fs::create_directories(dir / "a" / "b" / ".env");
  test_support::write_bytes(dir / "a" / ".env",
                            "BASE=https://file\nRECORD_API_URL=${BASE}/prod\nAUTH_API_URL=\nFROM_FILE=1\n"
                            "BAD=a b\nAFTER=never\n");
  EXPECT_EQ(env_config::dotenv::find(dir / "a" / "b"), dir / "a" / ".env");
  auto config = env_config::load_env_config(dir / "a" / "b");
  EXPECT_EQ(config.record_api_url, "https://file/prod");
  // An empty value from the file is kept rather than replaced by the default.
  EXPECT_EQ(config.auth_api_url, "");  // set but empty is kept
  EXPECT_EQ(environment::get("FROM_FILE"), "1");
  // AFTER comes after the invalid line BAD=a b, so the file stops before reaching it.
  EXPECT_EQ(environment::get("AFTER"), std::nullopt);
}

TEST_F(EnvConfigTest, EnvironmentWinsOverTheFile) {
  environment::set("RECORD_API_URL", "https://from-env");
  test_support::write_bytes(dir / ".env", "RECORD_API_URL=https://from-file\n");
  auto config = env_config::load_env_config(dir.path());
  EXPECT_EQ(config.record_api_url, "https://from-env");
  EXPECT_EQ(config.auth_api_url, env_config::kDefaultAuthApiUrl);
}

TEST_F(EnvConfigTest, ValueWithNulIsNotTaken) {
  // The length 23 keeps the NUL byte in the text; that one line is skipped, but unlike an invalid
  // line it does not stop the file.
  test_support::write_bytes(dir / ".env", std::string("FROM_FILE=a\0b\nAFTER=ok\n", 23));
  env_config::load_env_config(dir.path());
  EXPECT_EQ(environment::get("FROM_FILE"), std::nullopt);
  EXPECT_EQ(environment::get("AFTER"), "ok");
}

TEST_F(EnvConfigTest, BuiltOnceThenFixed) {
  test_support::write_bytes(dir / ".env", "RECORD_API_URL=https://first\n");
  auto previous = fs::current_path();
  fs::current_path(dir.path());
  // The first call reads the .env in the current folder and builds the config that later calls
  // return.
  const auto& first = env_config::env_config();
  test_support::write_bytes(dir / ".env", "RECORD_API_URL=https://second\n");
  environment::unset("RECORD_API_URL");
  const auto& second = env_config::env_config();
  fs::current_path(previous);
  // The same object comes back, so neither the rewritten file nor the unset variable has any
  // effect.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.record_api_url, "https://first");

  // testing::set replaces the cached config; the first URL is the auth one and the second the
  // record one.
  env_config::testing::set({"https://127.0.0.1:1", "https://127.0.0.1:2"});
  EXPECT_EQ(env_config::env_config().record_api_url, "https://127.0.0.1:2");
}

}  // namespace
