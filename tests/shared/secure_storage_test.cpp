/*
 * Tests SecureStorage, which keeps string and JSON values under keys in one JSON file. The fixture
 * gives each test its own scratch folder and a store path, and store() opens a new object on every
 * call, so many checks run across separate objects and a single file. Writes are checked for exact
 * bytes, file modes, merging with the file's current content, concurrent and interrupted writers,
 * and logs that show lengths but never values. Reads are checked for how damaged or over-deep
 * files fail, for the token set and profile rules, and for RFC 3339 formatting and parsing at the
 * edges of the nanosecond clock.
 */
#include "shared/secure_storage.hpp"

#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shared/scratch_dir.hpp"
#include "support/hostile_input.hpp"
#include "support/log_capture.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::mode_of;
using test_support::read_bytes;
using test_support::write_bytes;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::UserProfile;
using veltrin_lib::shared::secure_storage::format_expires_at;
using veltrin_lib::shared::secure_storage::parse_rfc3339;
using veltrin_lib::shared::secure_storage::SecureStorage;
using veltrin_lib::shared::secure_storage::TokenInfo;

class SecureStorageTest : public ::testing::Test {
 protected:
  test_support::ScratchDir dir;
  fs::path file = dir / "store.json";
  // Each call opens a new object at the same file, so whatever one object caches is not seen by
  // another.
  SecureStorage store() const { return SecureStorage::open_at(file); }
};

TEST_F(SecureStorageTest, OpenMakesOwnerOnlyFolderAndReadsNothingWithoutFile) {
  // open() builds its folder under XDG_DATA_HOME, which use_as_app_support points at the scratch
  // folder.
  dir.use_as_app_support();
  test_support::LogCapture log;
  auto s = SecureStorage::open();
  auto folder = dir / "com.tarnwick.quorvel-log";
  EXPECT_EQ(s.path(), folder / "quorvel-log-secure.json");
  EXPECT_TRUE(fs::is_directory(folder));
  // The folder is owner-only: read, write and search for the owner, nothing for anyone else.
  EXPECT_EQ(mode_of(folder), 0700u);

  auto value = s.get_string("api_jwt_token");
  ASSERT_TRUE(value);
  // A missing key is a success with no value, not an error, and reading does not create the file.
  EXPECT_FALSE(value->has_value());
  EXPECT_FALSE(fs::exists(s.path()));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "🔍 get_string: キー 'api_jwt_token' を取得中...",
                             "🔍 ストアに含まれるキー数: 0",
                             "🔍 ストアのキー一覧: []",
                             "❌ キー 'api_jwt_token' が見つかりません",
                         }));
}

TEST_F(SecureStorageTest, FirstWriteExactBytesAndMode) {
  test_support::LogCapture log;
  ASSERT_TRUE(store().set_string("a", "xyz"));
  // The first write is pretty-printed with two-space indentation and no trailing newline.
  EXPECT_EQ(read_bytes(file), "{\n  \"a\": \"xyz\"\n}");
  // The file itself is owner read and write only.
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"💾 保存成功: a (長さ: 3)"});
  // Nothing but the store itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(SecureStorageTest, GetStringReportsKeysAndNonStrings) {
  write_bytes(file, R"({"api_jwt_token": 42, "b": "héllo"})");
  test_support::LogCapture log;
  auto s = store();
  auto number = s.get_string("api_jwt_token");
  ASSERT_TRUE(number);
  // A key holding a number reads as no value rather than as an error.
  EXPECT_FALSE(number->has_value());
  auto text = s.get_string("b");
  ASSERT_TRUE(text);
  EXPECT_EQ(**text, "héllo");
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1], "🔍 ストアに含まれるキー数: 2");
  EXPECT_EQ(lines[2], R"(🔍 ストアのキー一覧: ["api_jwt_token", "b"])");
  EXPECT_EQ(lines[3], "✅ キー 'api_jwt_token' が見つかりました");
  EXPECT_EQ(lines[4], "⚠️ 値が文字列ではありません");
  // The log reports 6, the byte length of "héllo", since é takes two bytes in UTF-8. The value
  // itself never appears in the log.
  EXPECT_EQ(lines[9], "✅ 値の長さ: 6");
  EXPECT_FALSE(log.contains("héllo"));
}

TEST_F(SecureStorageTest, RemovingAnAbsentKeyRewritesTheSameMembers) {
  write_bytes(file, R"({"a":"1","b":{"c":[true]}})");
  ASSERT_TRUE(store().remove_key("zzz"));
  // Removing a key that is not there still rewrites the file. The compact input comes back in the
  // indented form, with nested members at 4 and 6 spaces.
  EXPECT_EQ(read_bytes(file), "{\n  \"a\": \"1\",\n  \"b\": {\n    \"c\": [\n      true\n    ]\n  }\n}");
  ASSERT_TRUE(store().remove_keys({"a", "b"}));
  // Removing every key leaves an empty object, written as "{}".
  EXPECT_EQ(read_bytes(file), "{}");
}

TEST_F(SecureStorageTest, DamagedFileFailsEveryOperationAndIsLeftAlone) {
  struct Case {
    std::string bytes;
    std::string prefix;
  };
  // The empty, array, truncated, two-value and bare-string cases all fail to parse as a store
  // object. The 0xFF byte is not valid UTF-8, and it fails earlier, while the file is being read.
  const Case cases[] = {
      {"", "JSONのパースに失敗: "},         {"[]", "JSONのパースに失敗: "},
      {"{\"a\": ", "JSONのパースに失敗: "}, {"{} {}", "JSONのパースに失敗: "},
      {"\"text\"", "JSONのパースに失敗: "}, {"{\"a\": \"\xff\"}", "ストアファイルの読み込みに失敗: "},
  };
  for (const auto& c : cases) {
    write_bytes(file, c.bytes);
    auto s = store();
    auto read = s.read_store();
    ASSERT_FALSE(read) << c.bytes;
    EXPECT_TRUE(read.error().starts_with(c.prefix)) << read.error();
    EXPECT_FALSE(s.get_string("a"));
    EXPECT_FALSE(s.set_string("a", "b"));
    EXPECT_FALSE(s.remove_key("a"));
    EXPECT_FALSE(s.clear_token_info("google"));
    EXPECT_FALSE(s.load_token_info("google"));
    // No operation, including the writes, replaces a damaged file: its bytes stay exactly as they
    // were.
    EXPECT_EQ(read_bytes(file), c.bytes);
  }
}

TEST_F(SecureStorageTest, ValueThatCannotBeWrittenChangesNothing) {
  auto s = store();
  ASSERT_TRUE(s.set_string("a", "1"));
  auto failed = s.set_string("b", "\xff");
  ASSERT_FALSE(failed);
  // A value that cannot be serialized fails before the file is touched.
  EXPECT_TRUE(failed.error().starts_with("JSONのシリアライズに失敗: ")) << failed.error();
  EXPECT_EQ(read_bytes(file), "{\n  \"a\": \"1\"\n}");
  // The failed value is not kept in the object's copy either: the read succeeds with no value.
  EXPECT_FALSE(s.get_string("b")->has_value());
}

TEST_F(SecureStorageTest, UnreadableFileNamesTheSystemReason) {
  fs::create_directory(file);  // a folder where the file should be
  auto read = store().read_store();
  ASSERT_FALSE(read);
  // The message ends with the system's reason and errno, 21, for a directory standing where the
  // file should be.
  EXPECT_EQ(read.error(), "ストアファイルの読み込みに失敗: Is a directory (os error 21)");
  auto write = store().write_store(Json::object());
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().starts_with("ストアファイルの書き込みに失敗: ")) << write.error();
}

TEST_F(SecureStorageTest, ObjectKeepsItsCopyButChangesMergeWithTheFile) {
  auto first = store();
  ASSERT_TRUE(first.set_string("a", "1"));
  ASSERT_TRUE(store().set_string("b", "2"));
  // Reads come from the object's copy...
  EXPECT_FALSE(first.get_string("b")->has_value());
  // ...while a change starts from the file, so the other object's key survives.
  ASSERT_TRUE(first.set_string("c", "3"));
  // c was added to the file as it stands now, so b, written by the other object, survives.
  EXPECT_EQ(*store().read_store(), Json::parse(R"({"a":"1","b":"2","c":"3"})"));
  // After its own write, first's copy also holds b, so a write refreshes the object's copy from
  // the file.
  EXPECT_EQ(first.get_string("b")->value_or(""), "2");
}

TEST_F(SecureStorageTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 64;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      // Each thread writes 3 keys through its own object, so 64 threads give 192 keys. That count
      // only holds if no writer's read-merge-write overwrote another writer's keys.
      auto s = store();  // one object per command, as the commands do
      for (int k = 0; k < 3; ++k) {
        if (!s.set_string(fmt::format("w{}_{}", i, k), std::to_string(i))) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto map = store().read_store();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), static_cast<std::size_t>(kWriters * 3));
}

TEST_F(SecureStorageTest, KilledWriterNeverLeavesADamagedFile) {
  std::string big(20000, 'x');
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto s = SecureStorage::open_at(file);
    for (long n = 0;; ++n) {
      // The child alternates a small and a 20000-byte value forever. _exit leaves without running
      // exit handlers in the forked copy of the test process.
      if (!s.set_string("n", std::to_string(n)) || !s.set_string("big", big + std::to_string(n))) ::_exit(2);
    }
  }
  // Let it write a while, then kill it wherever it is.
  for (;;) {
    auto current = SecureStorage::open_at(file).read_store();
    // The parent polls until the child has written at least 200 rounds. Failed reads are ignored
    // while polling.
    if (current && current->contains("n") && std::stol(current->at("n").get<std::string>()) >= 200) break;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child must have died from the signal. An exit with code 2 would mean one of its writes had
  // failed.
  ASSERT_TRUE(WIFSIGNALED(status));
  auto after = SecureStorage::open_at(file).read_store();
  // Whatever point the kill hit, the file still parses and still holds the large value.
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->contains("big"));
}

TEST_F(SecureStorageTest, UserProfileRoundTripAndDecodeError) {
  auto s = store();
  UserProfile profile{"u1", "a@b", "A", "https://p", false, std::nullopt};
  ASSERT_TRUE(s.save_user_profile(profile));
  EXPECT_EQ(*store().load_user_profile(), profile);

  write_bytes(file, R"({"google_user_profile": {"id": "u", "email": "e", "name": "n"}})");
  auto loaded = store().load_user_profile();
  ASSERT_TRUE(loaded && *loaded);
  // A stored profile with no verified_email member loads with that flag set to true.
  EXPECT_TRUE((*loaded)->verified_email);

  write_bytes(file, R"({"google_user_profile": {"email": "e", "name": "n"}})");
  // A missing required member names both the store key and the field.
  EXPECT_EQ(store().load_user_profile().error(),
            "JSONデシリアライズに失敗しました (google_user_profile): missing field `id`");
  write_bytes(file, "{}");
  // An absent profile key is a success with no value.
  EXPECT_FALSE(store().load_user_profile()->has_value());
}

TEST_F(SecureStorageTest, TokenSetSaveLoadClear) {
  const std::string access = "ya29.SECRET-ACCESS";
  const std::string refresh = "1//SECRET-REFRESH";
  write_bytes(file, R"({"google_refresh_token": ")" + refresh + R"(", "api_jwt_token": "j"})");
  test_support::LogCapture log;
  auto s = store();
  // No refresh token is set here, so saving must keep the refresh token already in the file.
  TokenInfo info{access, std::nullopt, sys_days(2025y / 1 / 2) + 3h + 4min + 5s, "Bearer", "openid"};
  ASSERT_TRUE(s.save_token_info("google", info));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "💾 トークン情報を保存中: prefix=google",
                             "  ✅ アクセストークン保存完了",
                             "  ✅ 有効期限保存完了: 2025-01-02T03:04:05+00:00",
                             "  ✅ トークンタイプとスコープ保存完了",
                             "🎉 トークン情報の保存が完了しました",
                         }));
  auto map = *store().read_store();
  // The expiry is stored as RFC 3339 text with a +00:00 offset.
  EXPECT_EQ(map.at("google_expires_at"), "2025-01-02T03:04:05+00:00");
  auto loaded = store().load_token_info("google");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->access_token, access);
  EXPECT_EQ((*loaded)->refresh_token, refresh);  // the earlier one stays
  EXPECT_EQ((*loaded)->expires_at, info.expires_at);

  ASSERT_TRUE(store().clear_token_info("google"));
  // Clearing removes the prefixed keys, including the earlier refresh token, but leaves the
  // unrelated JWT.
  EXPECT_EQ(*store().read_store(), Json::parse(R"({"api_jwt_token":"j"})"));
  EXPECT_FALSE(store().load_token_info("google")->has_value());
  EXPECT_TRUE(log.contains("🗑️ トークンをクリアしました: google"));
  // Both tokens contain "SECRET", so this shows that neither was logged while saving, loading or
  // clearing.
  EXPECT_FALSE(log.contains("SECRET"));
}

TEST_F(SecureStorageTest, TokenSetReadingRules) {
  struct Case {
    const char* store;
    const char* error;  // empty: loads
  };
  // A missing expiry or a wrong type is an error. Unparsable or out-of-range times give the
  // parser's reason after a fixed prefix. In the last case, a non-string refresh token is treated
  // as absent.
  const Case cases[] = {
      {R"({"google_access_token": "t"})", "トークンの有効期限が見つかりません"},
      {R"({"google_access_token": 1, "google_expires_at": "2025-01-01T00:00:00Z"})",
       "アクセストークンが文字列ではありません"},
      {R"({"google_access_token": "t", "google_expires_at": 5})", "有効期限が文字列ではありません"},
      {R"({"google_access_token": "t", "google_expires_at": "2025-13-01T00:00:00Z"})",
       "有効期限の解析に失敗しました: input is out of range"},
      {R"({"google_access_token": "t", "google_expires_at": "tomorrow"})",
       "有効期限の解析に失敗しました: input contains invalid characters"},
      // Instants the writer could never have stored: outside the nanosecond clock's range.
      {R"({"google_access_token": "t", "google_expires_at": "0001-01-01T00:00:00+00:00"})",
       "有効期限の解析に失敗しました: input is out of range"},
      {R"({"google_access_token": "t", "google_expires_at": "2325-06-01T00:00:00Z"})",
       "有効期限の解析に失敗しました: input is out of range"},
      {R"({"google_access_token": "t", "google_expires_at": "9999-12-31T23:59:60.999999999-23:59"})",
       "有効期限の解析に失敗しました: input is out of range"},
      {R"({"google_access_token": "t", "google_expires_at": "2025-01-01T00:00:00+09:00", "google_refresh_token": 3})",
       ""},
  };
  for (const auto& c : cases) {
    write_bytes(file, c.store);
    auto loaded = store().load_token_info("google");
    // An empty expected error means the store must load.
    if (*c.error == '\0') {
      ASSERT_TRUE(loaded && *loaded) << c.store;
      EXPECT_EQ((*loaded)->token_type, "Bearer");
      // With no stored token type or scope, the loader supplies "Bearer" and "openid email
      // profile".
      EXPECT_EQ((*loaded)->scope, "openid email profile");
      EXPECT_FALSE((*loaded)->refresh_token);
      // 2025-01-01T00:00:00+09:00 is nine hours earlier in UTC: 2024-12-31T15:00Z.
      EXPECT_EQ((*loaded)->expires_at, sys_days(2024y / 12 / 31) + 15h);
    } else {
      ASSERT_FALSE(loaded) << c.store;
      EXPECT_EQ(loaded.error(), c.error);
    }
  }
}

TEST(ExpiresAt, FormatUsesFewestExactFractionDigits) {
  auto base = sys_days(2025y / 1 / 2) + 3h + 4min + 5s;
  EXPECT_EQ(format_expires_at(base), "2025-01-02T03:04:05+00:00");
  // The fraction is written in groups of three digits, so 120 ms gives ".120", 123456 µs gives six
  // digits and 1 ns gives nine.
  EXPECT_EQ(format_expires_at(base + 120ms), "2025-01-02T03:04:05.120+00:00");
  EXPECT_EQ(format_expires_at(base + 123456us), "2025-01-02T03:04:05.123456+00:00");
  EXPECT_EQ(format_expires_at(base + 1ns), "2025-01-02T03:04:05.000000001+00:00");
  // Instants before the epoch keep the correct date and a positive fraction.
  EXPECT_EQ(format_expires_at(sys_days(1969y / 12 / 31) + 23h + 59min + 59s + 500ms), "1969-12-31T23:59:59.500+00:00");
  // The clock's first and last instants, where a split into days must not leave its range.
  EXPECT_EQ(format_expires_at(system_clock::time_point::min()), "1677-09-21T00:12:43.145224192+00:00");
  // The 64-bit nanosecond clock's extremes are written exactly, without overflowing while the time
  // is split into days.
  EXPECT_EQ(format_expires_at(system_clock::time_point::max()), "2262-04-11T23:47:16.854775807+00:00");
}

TEST(ExpiresAt, ParseRfc3339) {
  auto base = sys_days(2025y / 1 / 2) + 3h + 4min + 5s;
  EXPECT_EQ(*parse_rfc3339("2025-01-02T03:04:05Z"), base);
  // Lower-case 't' and 'z' are accepted, and ".5" means 500 ms.
  EXPECT_EQ(*parse_rfc3339("2025-01-02t03:04:05.5z"), base + 500ms);
  // The offset is subtracted: 12:04:05+09:00 is 03:04:05Z. Fraction digits beyond nanoseconds are
  // dropped, not rounded.
  EXPECT_EQ(*parse_rfc3339("2025-01-02T12:04:05.123456789123+09:00"), base + 123456789ns);
  // A negative offset can move the instant into the next day: 22:04:05-05:00 on 1 January is
  // 03:04:05Z on 2 January.
  EXPECT_EQ(*parse_rfc3339("2025-01-01T22:04:05-05:00"), base);
  EXPECT_EQ(*parse_rfc3339(format_expires_at(base + 7us)), base + 7us);
  // Text missing its seconds, or missing its offset, ends too early.
  EXPECT_EQ(parse_rfc3339("2025-01-02T03:04").error(), "premature end of input");
  EXPECT_EQ(parse_rfc3339("2025-01-02T03:04:05").error(), "premature end of input");
  EXPECT_EQ(parse_rfc3339("2025-02-30T03:04:05Z").error(), "input is out of range");
  EXPECT_EQ(parse_rfc3339("2025-01-02T03:04:05Zx").error(), "trailing input");
  EXPECT_EQ(parse_rfc3339("2025/01/02T03:04:05Z").error(), "input contains invalid characters");
}

TEST(ExpiresAt, ParseKeepsToTheClocksRange) {
  using Clock = system_clock;
  struct Case {
    const char* text;
    std::optional<Clock::time_point> instant;  // none: out of range
  };
  // Each bound is tested exactly and one nanosecond beyond it. Offset forms are tested too:
  // 2262-04-12T00:47:16.854775807+01:00 equals the maximum, while 22:47:17-01:00 is 23:47:17Z,
  // past it.
  const Case cases[] = {
      {"1677-09-21T00:12:43.145224192Z", Clock::time_point::min()},
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},
      {"1677-09-21T01:12:43.145224191+01:00", std::nullopt},
      {"2262-04-11T23:47:16.854775807Z", Clock::time_point::max()},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"2262-04-12T00:47:16.854775807+01:00", Clock::time_point::max()},
      {"2262-04-11T22:47:17-01:00", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"2325-01-01T00:00:00+00:00", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    if (c.instant) {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.instant) << c.text;
      // Every accepted instant must round-trip through format_expires_at and back without change.
      EXPECT_EQ(*parse_rfc3339(format_expires_at(*parsed)), *parsed) << c.text;
    } else {
      EXPECT_EQ(parsed.error(), "input is out of range") << c.text;
    }
  }
}

TEST_F(SecureStorageTest, StoreWithAMemberNestedTooDeepIsUnreadable) {
  write_bytes(file, test_support::object_with_deep_member(R"("api_jwt_token":"j")", "x", test_support::kHostileDepth));
  const std::string expected =
      "JSONのパースに失敗: parse error at line 1, column 537: syntax error while parsing value - nesting deeper "
      "than 512 levels";
  // Each reader returns the same store parse error, with the depth reason, for the over-deep file.
  EXPECT_EQ(store().get_string("api_jwt_token").error(), expected);
  EXPECT_EQ(store().load_token_info("google").error(), expected);
  EXPECT_EQ(store().load_user_profile().error(), expected);

  // A profile nested too deep inside a readable store is refused the same way.
  write_bytes(file, "{\"google_user_profile\":" +
                        test_support::object_with_deep_member(R"("id":"u","email":"e","name":"n")", "picture",
                                                              test_support::kHostileDepth) +
                        "}");
  // The deep member sits inside the profile. The whole file is still refused at parse time, before
  // the profile is decoded.
  EXPECT_TRUE(store().load_user_profile().error().starts_with("JSONのパースに失敗: parse error at line 1, column "));
}

}  // namespace

namespace {
namespace token_keys = veltrin_lib::shared::token_keys;

// The names are the stored file's format; the typed calls write exactly them.
TEST_F(SecureStorageTest, TypedKeysWriteTheStoredNames) {
  using token_keys::Key;
  // Each typed key must map to its stored name. One key at a time is written, checked as the
  // file's only member, read back and removed.
  const std::pair<Key, const char*> names[] = {
      {Key::ApiJwt, "api_jwt_token"},
      {Key::JwtRefresh, "jwt_refresh_token"},
      {Key::UserProfile, "google_user_profile"},
      {Key::GoogleAccessToken, "google_access_token"},
      {Key::GoogleRefreshToken, "google_refresh_token"},
      {Key::GoogleExpiresAt, "google_expires_at"},
      {Key::GoogleTokenType, "google_token_type"},
      {Key::GoogleScope, "google_scope"},
      {Key::OAuthState, "oauth_state"},
      {Key::OAuthCodeVerifier, "oauth_code_verifier"},
      {Key::OAuthRedirectUri, "oauth_redirect_uri"},
      {Key::OAuthServerPort, "oauth_server_port"},
      {Key::OfflineMarker, "offline_mode_info"},
  };
  for (const auto& [key, name] : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(store().set_string(key, "v"));
    EXPECT_EQ(*store().read_store(), (Json{{name, "v"}}));
    EXPECT_EQ(*store().get_string(key), "v");
    ASSERT_TRUE(store().remove_key(key));
    EXPECT_EQ(*store().read_store(), Json::object());
  }
}

// The Google set's calls and its named keys agree, and the session's keys are exactly what a
// signed-in user leaves behind.
TEST_F(SecureStorageTest, SessionKeysCoverTheGoogleSetAndTheProductTokens) {
  ASSERT_TRUE(store().save_google_token_info(TokenInfo{"a", "r", system_clock::now(), "Bearer", "s"}));
  ASSERT_TRUE(store().set_string(token_keys::Key::ApiJwt, "j"));
  ASSERT_TRUE(store().set_string(token_keys::Key::JwtRefresh, "jr"));
  ASSERT_TRUE(store().save_user_profile(UserProfile{"i", "e", "n", std::nullopt, true, std::nullopt}));
  ASSERT_TRUE(store().set_string(token_keys::Key::OAuthState, "kept"));
  EXPECT_EQ(*store().get_string(token_keys::Key::GoogleRefreshToken), "r");
  // Removing kSessionKeys clears the Google set, both product tokens and the profile, but leaves
  // oauth_state, which is not among them.
  ASSERT_TRUE(store().remove_keys(token_keys::kSessionKeys));
  EXPECT_EQ(*store().read_store(), (Json{{"oauth_state", "kept"}}));
}

}  // namespace
