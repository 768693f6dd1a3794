/*
 * Tests session handling: JWT shape and expiry reading, session restore, renewal of the app's own
 * JWT and of a stored Google refresh token, login status, access-token handout, and the command
 * table. Two expiry readers are compared. decode_jwt_expiry reads only the payload's exp.
 * jwt_expiry_info also checks header and claims the way a JWT library does, and truncates toward
 * zero against the fractional clock. SessionTest gives each case a fresh store and routes the auth
 * API to a loopback fake with per-path answer queues. SessionOptions fixes the clock at
 * kFractionalNow.
 */
#include "features/oauth/session/session.hpp"

#include <fstream>
#include <limits>
#include <mutex>

#include <gtest/gtest.h>
#include <sodium.h>
#include <boost/asio/thread_pool.hpp>

#include "shared/dispatcher.hpp"
#include "shared/env_config.hpp"
#include "shared/environment.hpp"
#include "shared/scratch_dir.hpp"
#include "shared/secure_storage.hpp"
#include "support/async.hpp"
#include "support/command_caller.hpp"
#include "support/fake_https_server.hpp"
#include "support/hostile_input.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
namespace ipc = veltrin_lib::shared::ipc;
using namespace veltrin_lib::features::oauth;
using test_support::FakeResponse;
using test_support::RecordedRequest;
using test_support::run_async;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::UserProfile;
using veltrin_lib::shared::http_client::SharedHttpClient;
using veltrin_lib::shared::logging::Level;
using veltrin_lib::shared::secure_storage::SecureStorage;
using namespace std::chrono_literals;
namespace environment = veltrin_lib::shared::environment;
namespace env_config = veltrin_lib::shared::env_config;

// 2025-01-31 09:00:00 UTC and a quarter second: a fixed, fractional "now".
constexpr std::int64_t kNow = 1738314000;
// A quarter second past kNow, so the two readers' remaining seconds can differ by one.
const auto kFractionalNow = std::chrono::system_clock::time_point(std::chrono::seconds(kNow)) + 250ms;
// The same second with no fraction; here the two readers agree.
const auto kWholeNow = std::chrono::system_clock::time_point(std::chrono::seconds(kNow));

// Encodes with libsodium's URL-safe alphabet without padding, matching JWT segments.
std::string base64url(std::string_view bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length libsodium reports includes the terminator, which the resize below removes.
  std::string out(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    kVariant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The third part is a fixed string. Both readers accept it, so no signature is verified anywhere
// in these tests.
std::string jwt_with(const Json& payload, const Json& header = Json{{"alg", "HS256"}, {"typ", "JWT"}}) {
  return base64url(header.dump()) + "." + base64url(payload.dump()) + ".c2ln";
}

// sub, email, exp and iat are all present because jwt_expiry_info rejects a token missing any of
// them. iat is ten seconds before kNow.
Json claims(Json exp) { return Json{{"sub", "u1"}, {"email", "a@example.com"}, {"exp", exp}, {"iat", kNow - 10}}; }
std::string jwt_expiring(std::int64_t seconds_after_now) { return jwt_with(claims(kNow + seconds_after_now)); }

// The store's member order is not significant.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// Profiles differ only by name; picture and locale are null and the email is marked verified.
UserProfile profile(std::string name) {
  return UserProfile{"id-" + name, name + "@example.com", name, std::nullopt, true, std::nullopt};
}

// is_jwt_format requires exactly three non-empty dot-separated parts. It does not look at their
// characters, so "x y.%.!" passes.
TEST(Jwt, Format) {
  struct Case {
    std::string token;
    bool jwt;
  };
  for (const auto& c : std::vector<Case>{{"", false},
                                         {"abc", false},
                                         {"a.b", false},
                                         {"a.b.c", true},
                                         {"a..c", false},
                                         {".b.c", false},
                                         {"a.b.", false},
                                         {"a.b.c.d", false},
                                         {"x y.%.!", true}}) {
    EXPECT_EQ(is_jwt_format(c.token), c.jwt) << c.token;
  }
}

// Worked case: exp = kNow+1 with now = kNow+0.25 s. The hand reader subtracts the whole second and
// gets 1, which is not expired and is soon. The library reader truncates 0.75 to 0, which is
// expired and not soon. In both readers, soon means 1 to 300 seconds remain, so exp_after 301 is
// soon only for the library reader at the fractional now.
TEST(Jwt, ExpiryReadersAtTheBoundaries) {
  struct Case {
    std::int64_t exp_after;  // exp minus the current whole second
    std::chrono::system_clock::time_point now;
    std::int64_t hand_remaining;
    bool hand_expired, hand_soon;
    std::int64_t reader_remaining;
    bool reader_expired, reader_soon;
  };
  const std::vector<Case> cases = {
      {0, kFractionalNow, 0, true, false, 0, true, false},
      {1, kFractionalNow, 1, false, true, 0, true, false},
      {1, kWholeNow, 1, false, true, 1, false, true},
      {2, kFractionalNow, 2, false, true, 1, false, true},
      {300, kFractionalNow, 300, false, true, 299, false, true},
      {301, kFractionalNow, 301, false, false, 300, false, true},
      {301, kWholeNow, 301, false, false, 301, false, false},
      {302, kFractionalNow, 302, false, false, 301, false, false},
      {-5, kFractionalNow, -5, true, false, -5, true, false},
  };
  for (const auto& c : cases) {
    auto token = jwt_expiring(c.exp_after);
    auto hand = decode_jwt_expiry(token, c.now);
    ASSERT_TRUE(hand) << hand.error();
    EXPECT_EQ(hand->remaining_seconds, c.hand_remaining) << c.exp_after;
    EXPECT_EQ(hand->is_expired, c.hand_expired) << c.exp_after;
    EXPECT_EQ(hand->expiring_soon, c.hand_soon) << c.exp_after;
    auto reader = jwt_expiry_info(token, c.now);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(reader->remaining_seconds, c.reader_remaining) << c.exp_after;
    EXPECT_EQ(reader->is_expired, c.reader_expired) << c.exp_after;
    EXPECT_EQ(reader->expiring_soon, c.reader_soon) << c.exp_after;
    // expires_at is exactly exp, whatever the fractional now.
    EXPECT_EQ(reader->expires_at.time_since_epoch().count(), kNow + c.exp_after);
  }
}

// A payload nested past the JSON parser's 512-level limit is refused by both readers. The hand
// reader reports a parse failure and the library reader a JSON error, each with its own prefix.
TEST(Jwt, PayloadNestedTooDeepIsUnreadable) {
  const std::string deep_payload =
      test_support::object_with_deep_member(R"("exp":1)", "x", test_support::kHostileDepth);
  const std::string token = base64url(R"({"alg":"HS256"})") + "." + base64url(deep_payload) + ".c2ln";
  auto hand = decode_jwt_expiry(token, kFractionalNow);
  ASSERT_FALSE(hand);
  EXPECT_TRUE(hand.error().starts_with("JWTペイロードの解析に失敗: ")) << hand.error();
  EXPECT_NE(hand.error().find("nesting deeper than 512 levels"), std::string::npos) << hand.error();
  auto reader = jwt_expiry_info(token, kFractionalNow);
  ASSERT_FALSE(reader);
  EXPECT_TRUE(reader.error().starts_with("JWTのデコードに失敗しました: JSON error: ")) << reader.error();
}

// The hand reader never overflows. For exp at the int64 maximum it returns kMax - kNow. For the
// minimum, kMin - kNow would underflow, and the result is held at kMin while still marked expired.
TEST(Jwt, FarExpiriesDoNotOverflow) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  auto far_future = decode_jwt_expiry(jwt_with(claims(kMax)), kFractionalNow);
  EXPECT_EQ(far_future->remaining_seconds, kMax - kNow);
  EXPECT_FALSE(far_future->is_expired);
  auto far_past = decode_jwt_expiry(jwt_with(claims(kMin)), kFractionalNow);
  EXPECT_EQ(far_past->remaining_seconds, kMin);
  EXPECT_TRUE(far_past->is_expired);

  // The reader's instants end with the calendar years -262143 and 262142.
  const std::int64_t last = 8210266876799;    // 262142-12-31 23:59:59
  const std::int64_t first = -8334601228800;  // -262143-01-01 00:00:00
  // The fractional now takes one second off the library reader's count at the last accepted
  // instant.
  EXPECT_EQ(jwt_expiry_info(jwt_with(claims(last)), kFractionalNow)->remaining_seconds, last - kNow - 1);
  EXPECT_TRUE(jwt_expiry_info(jwt_with(claims(first)), kFractionalNow));
  // One second past either end of the range, and both int64 extremes, are refused with the
  // invalid-timestamp message rather than a decode error.
  for (std::int64_t exp : {last + 1, first - 1, kMax, kMin}) {
    EXPECT_EQ(jwt_expiry_info(jwt_with(claims(exp)), kFractionalNow).error(), "無効な有効期限タイムスタンプです")
        << exp;
  }
  // Years past 9999 get a leading plus sign.
  EXPECT_EQ(format_utc_seconds(std::chrono::sys_seconds{std::chrono::seconds{last}}), "+262142-12-31 23:59:59 UTC");
  EXPECT_EQ(format_utc_seconds(std::chrono::sys_seconds{std::chrono::seconds{kNow}}), "2025-01-31 09:00:00 UTC");
  EXPECT_EQ(format_utc_seconds(std::chrono::sys_seconds{std::chrono::seconds{-1}}), "1969-12-31 23:59:59 UTC");
}

// The payload part as base64url without padding: the first fault found is named, length first.
TEST(Jwt, PayloadDecodingNamesTheFirstFault) {
  const std::string header = base64url(R"({"alg":"HS256"})");
  // Length is checked first: an unpadded length leaving one symbol over (1 or 5 here) is
  // impossible. Then the first byte outside the URL-safe alphabet is named with its decimal value
  // and offset; '=', '+', '/', blanks and high bytes are all rejected. Last come stray nonzero
  // bits in the final symbol.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A", "Invalid input length"},
      {"AAAAA", "Invalid input length"},
      {"AAA=A", "Invalid input length"},
      {"AA==", "Invalid byte 61, offset 2."},
      {"eyJleHAiOjU1fQ==", "Invalid byte 61, offset 14."},
      {"eyJleHAiOjU1fQ=", "Invalid byte 61, offset 14."},
      {"AB+A", "Invalid byte 43, offset 2."},
      {"AB/A", "Invalid byte 47, offset 2."},
      {"AAA*", "Invalid byte 42, offset 3."},
      {"AAA\xff", "Invalid byte 255, offset 3."},
      {"AAA\x80", "Invalid byte 128, offset 3."},
      {"A\xc3\xa9=", "Invalid byte 195, offset 1."},
      {"\x80"
       "A=A",
       "Invalid byte 128, offset 0."},
      {"AA=\x80", "Invalid byte 61, offset 2."},
      {"AA A", "Invalid byte 32, offset 2."},
      {"AB=A", "Invalid byte 61, offset 2."},  // a bad byte is named before stray bits
      {"AB", "Invalid last symbol 66, offset 1."},
      {"AAB", "Invalid last symbol 66, offset 2."},
      {"AAAAAB", "Invalid last symbol 66, offset 5."},
      {"AAAA_", "Invalid input length"},
  };
  // Each faulty part is checked three times: as the hand reader's payload, as the library reader's
  // payload, and as the library reader's header beside a valid payload. Both header and payload
  // decoding give the same Base64 message.
  for (const auto& [part, error] : cases) {
    EXPECT_EQ(decode_jwt_expiry("h." + part + ".s", kFractionalNow).error(), "JWTペイロードのデコードに失敗: " + error)
        << part;
    EXPECT_EQ(jwt_expiry_info(header + "." + part + ".s", kFractionalNow).error(),
              "JWTのデコードに失敗しました: Base64 error: " + error)
        << part;
    EXPECT_EQ(jwt_expiry_info(part + "." + base64url(claims(kNow).dump()) + ".s", kFractionalNow).error(),
              "JWTのデコードに失敗しました: Base64 error: " + error)
        << part;
  }
  // Every length that can end a text, and both characters of the URL-safe alphabet.
  const std::vector<std::pair<std::string, std::int64_t>> decodable = {
      {"eyJleHAiOjV9", 5},
      {"eyJleHAiOjU1fQ", 55},
      {"eyJleHAiOjU1NX0", 555},
      {"eyJleHAiOjUsInAiOiI-Pj4_Pz8ifQ", 5},
  };
  for (const auto& [part, exp] : decodable) {
    // kWholeNow makes the remaining seconds exactly exp - kNow.
    auto read = decode_jwt_expiry("h." + part + ".s", kWholeNow);
    ASSERT_TRUE(read) << part << " " << read.error();
    EXPECT_EQ(read->remaining_seconds, exp - kNow) << part;
  }
  // The last decodable case comes from this encoder and contains both '-' and '_'.
  EXPECT_EQ(base64url(R"({"exp":5,"p":">>>???"})"), "eyJleHAiOjUsInAiOiI-Pj4_Pz8ifQ");
  // An empty input gives an empty string, so the terminator resize in base64url still works at
  // length zero.
  EXPECT_EQ(base64url(""), "");
}

// Proleptic Gregorian dates over the whole range the reader accepts.
TEST(Jwt, ExpiryDatesAcrossLeapRulesAndFarYears) {
  // Dates follow the proleptic Gregorian calendar. 2000 and year 0 are leap years, while 1900 and
  // 2100 are not. Negative years are zero-padded to four digits after the minus sign, and years
  // past 9999 get a plus sign. Each instant must also round-trip through the library reader's
  // expires_at.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01 00:00:00 UTC"},
      {951825600, "2000-02-29 12:00:00 UTC"},
      {951868800, "2000-03-01 00:00:00 UTC"},
      {-2203891201, "1900-02-28 23:59:59 UTC"},
      {-2203891200, "1900-03-01 00:00:00 UTC"},
      {4107542399, "2100-02-28 23:59:59 UTC"},
      {4107542400, "2100-03-01 00:00:00 UTC"},
      {1709251199, "2024-02-29 23:59:59 UTC"},
      {253402300799, "9999-12-31 23:59:59 UTC"},
      {253402300800, "+10000-01-01 00:00:00 UTC"},
      {-62135596800, "0001-01-01 00:00:00 UTC"},
      {-62167219200, "0000-01-01 00:00:00 UTC"},
      {-62162121600, "0000-02-29 00:00:00 UTC"},
      {-62167219201, "-0001-12-31 23:59:59 UTC"},
      {-62288352000, "-0004-02-29 00:00:00 UTC"},
      {-377705116800, "-9999-01-01 00:00:00 UTC"},
      {-377705203200, "-10000-12-31 00:00:00 UTC"},
      {971890963199, "+32767-12-31 23:59:59 UTC"},
      {971890963200, "+32768-01-01 00:00:00 UTC"},
      {-1096225401600, "-32768-01-01 00:00:00 UTC"},
      {-1096225401601, "-32769-12-31 23:59:59 UTC"},
      {8210177302028, "+262140-02-29 06:07:08 UTC"},
      {-8330083545599, "-262000-02-29 00:00:01 UTC"},
      {-8330083459200, "-262000-03-01 00:00:00 UTC"},
      {-8334601228800, "-262143-01-01 00:00:00 UTC"},
      {8210266876799, "+262142-12-31 23:59:59 UTC"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(format_utc_seconds(std::chrono::sys_seconds{std::chrono::seconds{seconds}}), text) << seconds;
    // kWholeNow keeps these far instants accepted regardless of the clock's fraction.
    auto read = jwt_expiry_info(jwt_with(claims(seconds)), kWholeNow);
    ASSERT_TRUE(read) << seconds << " " << read.error();
    EXPECT_EQ(read->expires_at.time_since_epoch().count(), seconds);
  }
}

// The hand reader names the part count when it is not three. It separates decode failures
// (padding, '+', stray bits, impossible length) from parse failures. It treats exp as missing
// unless it is an integer that fits in int64, so 1.5, "1" and 2^63 all fail that way, as does a
// non-object payload.
TEST(Jwt, HandReaderFailures) {
  const auto payload = base64url(claims(kNow).dump());
  struct Case {
    std::string token;
    std::string failure_prefix;
  };
  const std::vector<Case> cases = {
      {"a.b", "無効なJWT形式です（パート数: 2）"},
      {"a.b.c.d", "無効なJWT形式です（パート数: 4）"},
      {"h." + payload + "=.s", "JWTペイロードのデコードに失敗: "},
      {"h.ab+c.s", "JWTペイロードのデコードに失敗: "},
      {"h.eyB.s", "JWTペイロードのデコードに失敗: "},  // stray trailing bits
      {"h.e.s", "JWTペイロードのデコードに失敗: "},    // impossible length
      {"h." + base64url("{not json") + ".s", "JWTペイロードの解析に失敗: "},
      {"h." + base64url("[1]") + ".s", "JWTにexpクレームがありません"},
      {"h." + base64url(R"({"exp":1.5})") + ".s", "JWTにexpクレームがありません"},
      {"h." + base64url(R"({"exp":"1"})") + ".s", "JWTにexpクレームがありません"},
      {"h." + base64url(R"({"exp":9223372036854775808})") + ".s", "JWTにexpクレームがありません"},
      {"h." + base64url(R"({"iat":1})") + ".s", "JWTにexpクレームがありません"},
  };
  for (const auto& c : cases) {
    auto read = decode_jwt_expiry(c.token, kFractionalNow);
    ASSERT_FALSE(read) << c.token;
    EXPECT_TRUE(read.error().starts_with(c.failure_prefix)) << c.token << " -> " << read.error();
  }
  // The hand reader looks at nothing but exp; the header and signature may be anything.
  EXPECT_TRUE(decode_jwt_expiry("..", kFractionalNow).error().starts_with("JWTペイロードの解析に失敗: "));
  // The hand reader ignores the header and accepts an empty third part.
  EXPECT_TRUE(decode_jwt_expiry("x." + base64url(R"({"exp":5})") + ".", kFractionalNow));
}

// The library reader accepts a known algorithm such as RS256 and a null name. It rejects an aud
// claim in any form, a missing sub, email or iat, a fractional iat, a numeric name or a text exp.
// It also rejects alg "none" or no alg, a non-string typ, a header that is not Base64, and a token
// of two parts. Every rejection carries the same prefix.
TEST(Jwt, ReaderAcceptsOnlyWhatAJwtLibraryWould) {
  auto with = [](const char* key, Json value) {
    auto c = claims(kNow + 100);
    c[key] = std::move(value);
    return c;
  };
  auto without = [](const char* key) {
    auto c = claims(kNow + 100);
    c.erase(key);
    return c;
  };
  struct Case {
    std::string name;
    std::string token;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"plain", jwt_with(claims(kNow + 100)), true},
      {"name null", jwt_with(with("name", nullptr)), true},
      {"other algorithm", jwt_with(claims(kNow + 100), Json{{"alg", "RS256"}}), true},
      {"audience", jwt_with(with("aud", "app")), false},
      {"audience list", jwt_with(with("aud", Json::array({"a"}))), false},
      {"no sub", jwt_with(without("sub")), false},
      {"no email", jwt_with(without("email")), false},
      {"no iat", jwt_with(without("iat")), false},
      {"iat fraction", jwt_with(with("iat", 1.5)), false},
      {"name number", jwt_with(with("name", 3)), false},
      {"exp text", jwt_with(with("exp", "1")), false},
      {"unknown alg", jwt_with(claims(kNow + 100), Json{{"alg", "none"}}), false},
      {"no alg", jwt_with(claims(kNow + 100), Json{{"typ", "JWT"}}), false},
      {"typ number", jwt_with(claims(kNow + 100), Json{{"alg", "HS256"}, {"typ", 1}}), false},
      {"header not base64", "%%." + base64url(claims(kNow + 100).dump()) + ".s", false},
      {"two parts", base64url(R"({"alg":"HS256"})") + "." + base64url(claims(kNow + 100).dump()), false},
  };
  for (const auto& c : cases) {
    auto read = jwt_expiry_info(c.token, kFractionalNow);
    EXPECT_EQ(read.has_value(), c.accepted) << c.name << (read ? "" : " " + read.error());
    if (!read) {
      EXPECT_TRUE(read.error().starts_with("JWTのデコードに失敗しました: ")) << c.name << " " << read.error();
    }
  }
  // An audience or a missing sub passes the hand reader only.
  EXPECT_TRUE(decode_jwt_expiry(jwt_with(with("aud", "app")), kFractionalNow));
  EXPECT_TRUE(decode_jwt_expiry(jwt_with(without("sub")), kFractionalNow));
}

TEST(SessionRecords, JsonForms) {
  // Variants without data serialise as a bare string, and Error as a one-key object holding its
  // text.
  EXPECT_EQ(Json(LoginStatus{LoginStatus::Kind::TokenExpired, {}}), Json("TokenExpired"));
  EXPECT_EQ(Json(LoginStatus{LoginStatus::Kind::Error, "x"}), (Json{{"Error", "x"}}));
  // An absent refresh token is written as null, not omitted.
  EXPECT_EQ(Json(TokenResponse{"a", std::nullopt, 5, "Bearer", "s"}).dump(),
            R"({"access_token":"a","refresh_token":null,"expires_in":5,"token_type":"Bearer","scope":"s"})");
  // The restored result carries the fixed message and the full profile, with null picture and
  // locale.
  EXPECT_EQ(Json(session_restored(profile("k"))).dump(),
            R"({"success":true,"requires_login":false,"message":"セッションを復元しました。","user_profile":)"
            R"({"id":"id-k","email":"k@example.com","name":"k","picture":null,"verified_email":true,"locale":null}})");
}

// A store in a fresh folder and the authentication API on a loopback fake.
class SessionTest : public ::testing::Test {
 protected:
  // Each SetUp uses a new scratch folder as app support and points the first environment URL at
  // the fake API. The handler reads routes_ under mutex_, which answer() also takes when it
  // replaces a path's queue.
  void SetUp() override {
    scratch_.emplace();
    scratch_->use_as_app_support();
    env_config::testing::set({api_.base_url(), "https://record.invalid/prod"});
    api_.set_handler([this](const RecordedRequest& request) {
      std::lock_guard lock(mutex_);
      auto found = routes_.find(request.target);
      // An unknown path or an empty queue gets 404, which the restore table relies on when a path
      // has no answers.
      if (found == routes_.end() || found->second.empty()) return FakeResponse::json(404, "{}");
      auto answer = found->second.front();
      if (found->second.size() > 1) found->second.erase(found->second.begin());
      return answer;
    });
  }
  // Table tests call TearDown then SetUp by hand per case. The store therefore starts empty each
  // time, but api_ and its recorded requests persist, which is why they count requests from a
  // "before" mark.
  void TearDown() override {
    environment::unset("XDG_DATA_HOME");
    scratch_.reset();
  }

  // The answers of one path, in order; the last one repeats.
  void answer(const std::string& target, std::vector<FakeResponse> answers) {
    std::lock_guard lock(mutex_);
    routes_[target] = std::move(answers);
  }
  // Method and target only, in arrival order, for comparing request sequences.
  std::vector<std::string> hits() const {
    std::vector<std::string> targets;
    for (const auto& r : api_.requests()) targets.push_back(r.method + " " + r.target);
    return targets;
  }
  // String values go in as plain strings and all other values as JSON, matching how the session
  // code reads each key.
  void seed(const Json& members) {
    auto store = SecureStorage::open();
    for (const auto& [key, value] : members.items()) {
      if (key == "google_user_profile" && value.is_object()) {
        ASSERT_TRUE(store.save_json(key, value));
      } else if (value.is_string()) {
        ASSERT_TRUE(store.set_string(key, value.get<std::string>()));
      } else {
        ASSERT_TRUE(store.save_json(key, value));
      }
    }
  }
  // Reads the whole store as one JSON object; every test expects it to be readable.
  Json stored() const { return *SecureStorage::open().read_store(); }
  // The clock is fixed at kFractionalNow. With legacy_endpoint, the settings point the Google
  // token URL at the fake's /token and use client id "client 1". That enables the Google refresh
  // path, which the built-in settings never take.
  SessionOptions options(bool legacy_endpoint = false) const {
    SessionOptions o;
    o.clock = [] { return kFractionalNow; };
    if (legacy_endpoint) {
      o.settings = [url = api_.base_url()]() -> std::expected<OAuthConfig, std::string> {
        return OAuthConfig{"client 1", "", url + "/token", url, {}, false};
      };
    }
    return o;
  }
  // A new client per call, so one case's connections do not carry over to the next.
  SharedHttpClient http() const { return *SharedHttpClient::create(); }

  std::optional<test_support::ScratchDir> scratch_;
  test_support::FakeHttpsServer api_;
  std::mutex mutex_;
  std::map<std::string, std::vector<FakeResponse>> routes_;
};

// The auth endpoints' answer: the access token, token type and a fixed expires_in, plus
// refresh_token and user only when given.
std::string auth_answer(const std::string& access, std::optional<std::string> refresh = {},
                        std::optional<UserProfile> user = {}) {
  Json body{{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", 3600}};
  if (refresh) body["refresh_token"] = *refresh;
  if (user) body["user"] = *user;
  return body.dump();
}

// Restore tries the steps in this order. A stored JWT together with a profile restores without any
// request, even if the JWT is unreadable. Otherwise jwt_refresh_token is posted. A 4xx answer
// deletes it and stops, and the Google path is not tried. A 5xx answer keeps it after one retry,
// which is why there are two hits. An answer without a JWT stores nothing. Only with legacy
// settings does google_refresh_token go to /token and then /auth/google/refresh. A profile that
// cannot be decoded is deleted.
TEST_F(SessionTest, RestoreDecisionTable) {
  const auto valid = jwt_expiring(3600);
  const auto expired = jwt_expiring(-10);
  const auto renewed = jwt_expiring(7200);
  const Json stored_profile = profile("cached");
  struct Case {
    std::string name;
    Json seeded;
    std::vector<FakeResponse> refresh_answers;  // auth/jwt/refresh
    bool legacy_endpoint;
    std::vector<FakeResponse> google_answers;  // /token, then auth/google/refresh
    std::vector<FakeResponse> legacy_answers;
    std::optional<std::string> restored_name;  // none: failure result
    Json expected_store;
    std::vector<std::string> expected_hits;
  };
  const std::vector<Case> cases = {
      {"valid JWT and profile",
       {{"api_jwt_token", valid}, {"google_user_profile", stored_profile}},
       {},
       false,
       {},
       {},
       "cached",
       {{"api_jwt_token", valid}, {"google_user_profile", stored_profile}},
       {}},
      {"unreadable JWT still restores",
       {{"api_jwt_token", "a.b"}, {"google_user_profile", stored_profile}},
       {},
       false,
       {},
       {},
       "cached",
       {{"api_jwt_token", "a.b"}, {"google_user_profile", stored_profile}},
       {}},
      {"valid JWT without profile goes on",
       {{"api_jwt_token", valid}},
       {},
       false,
       {},
       {},
       std::nullopt,
       {{"api_jwt_token", valid}},
       {}},
      {"profile without JWT, renewed, cached profile",
       {{"google_user_profile", stored_profile}, {"jwt_refresh_token", "r1"}},
       {FakeResponse::json(200, auth_answer(renewed, "r2"))},
       false,
       {},
       {},
       "cached",
       {{"google_user_profile", stored_profile}, {"jwt_refresh_token", "r2"}, {"api_jwt_token", renewed}},
       {"POST /auth/jwt/refresh"}},
      {"expired JWT renewed with the answer's user",
       {{"api_jwt_token", expired}, {"google_user_profile", stored_profile}, {"jwt_refresh_token", "r1"}},
       {FakeResponse::json(200, auth_answer(renewed, std::nullopt, profile("fresh")))},
       false,
       {},
       {},
       "fresh",
       {{"api_jwt_token", renewed}, {"google_user_profile", Json(profile("fresh"))}, {"jwt_refresh_token", "r1"}},
       {"POST /auth/jwt/refresh"}},
      {"renewed without any profile fails but keeps the tokens",
       {{"jwt_refresh_token", "r1"}},
       {FakeResponse::json(200, auth_answer(renewed, "r2"))},
       false,
       {},
       {},
       std::nullopt,
       {{"jwt_refresh_token", "r2"}, {"api_jwt_token", renewed}},
       {"POST /auth/jwt/refresh"}},
      {"refused refresh token is removed, Google path not tried",
       {{"jwt_refresh_token", "r1"}, {"google_refresh_token", "g1"}, {"google_user_profile", stored_profile}},
       {FakeResponse::json(401, "{}")},
       true,
       {},
       {},
       std::nullopt,
       {{"google_refresh_token", "g1"}, {"google_user_profile", stored_profile}},
       {"POST /auth/jwt/refresh"}},
      {"other 4xx refusal removes it too",
       {{"jwt_refresh_token", "r1"}},
       {FakeResponse::json(400, "{}")},
       false,
       {},
       {},
       std::nullopt,
       Json::object(),
       {"POST /auth/jwt/refresh"}},
      {"server trouble keeps the refresh token",
       {{"jwt_refresh_token", "r1"}},
       {FakeResponse::json(503, "{}")},
       false,
       {},
       {},
       std::nullopt,
       {{"jwt_refresh_token", "r1"}},
       {"POST /auth/jwt/refresh", "POST /auth/jwt/refresh"}},
      {"an answer that is no JWT stores nothing",
       {{"jwt_refresh_token", "r1"}, {"google_user_profile", stored_profile}},
       {FakeResponse::json(200, auth_answer("opaque", "r2", profile("fresh")))},
       false,
       {},
       {},
       std::nullopt,
       {{"jwt_refresh_token", "r1"}, {"google_user_profile", stored_profile}},
       {"POST /auth/jwt/refresh"}},
      {"undecodable profile is removed",
       {{"google_user_profile", Json{{"id", 5}}}, {"api_jwt_token", valid}},
       {},
       false,
       {},
       {},
       std::nullopt,
       {{"api_jwt_token", valid}},
       {}},
      {"legacy token with the built-in settings sends nothing",
       {{"google_refresh_token", "g1"}},
       {},
       false,
       {},
       {},
       std::nullopt,
       {{"google_refresh_token", "g1"}},
       {}},
      {"legacy token migrates",
       {{"google_refresh_token", "g1"}},
       {},
       true,
       {FakeResponse::json(200, R"({"access_token":"google-access","expires_in":3599})")},
       {FakeResponse::json(200, auth_answer(renewed, "r9", profile("legacy")))},
       "legacy",
       {{"google_refresh_token", "g1"},
        {"api_jwt_token", renewed},
        {"jwt_refresh_token", "r9"},
        {"google_user_profile", Json(profile("legacy"))}},
       {"POST /token", "POST /auth/google/refresh"}},
      {"legacy token without user uses the cached profile",
       {{"google_refresh_token", "g1"}, {"google_user_profile", stored_profile}},
       {},
       true,
       {FakeResponse::json(200, R"({"access_token":"google-access"})")},
       {FakeResponse::json(200, auth_answer(renewed))},
       "cached",
       {{"google_refresh_token", "g1"}, {"google_user_profile", stored_profile}, {"api_jwt_token", renewed}},
       {"POST /token", "POST /auth/google/refresh"}},
      {"Google refuses",
       {{"google_refresh_token", "g1"}},
       {},
       true,
       {FakeResponse::json(400, "{}")},
       {},
       std::nullopt,
       {{"google_refresh_token", "g1"}},
       {"POST /token"}},
      {"Google answers without a token",
       {{"google_refresh_token", "g1"}},
       {},
       true,
       {FakeResponse::json(200, R"({"access_token":5})")},
       {},
       std::nullopt,
       {{"google_refresh_token", "g1"}},
       {"POST /token"}},
      {"legacy answer that is no JWT stores nothing",
       {{"google_refresh_token", "g1"}},
       {},
       true,
       {FakeResponse::json(200, R"({"access_token":"google-access"})")},
       {FakeResponse::json(200, auth_answer("opaque", "r9", profile("legacy")))},
       std::nullopt,
       {{"google_refresh_token", "g1"}},
       {"POST /token", "POST /auth/google/refresh"}},
  };
  // SCOPED_TRACE names the case in every failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    seed(c.seeded);
    answer("/auth/jwt/refresh", c.refresh_answers);
    answer("/token", c.google_answers);
    answer("/auth/google/refresh", c.legacy_answers);
    const auto before = api_.requests().size();
    auto result = run_async(restore_session(http(), options(c.legacy_endpoint)));
    // restore_session resolves in every case; failing to restore is a value with success false,
    // not an error.
    ASSERT_TRUE(result) << result.error();
    if (c.restored_name) {
      EXPECT_TRUE(result->success);
      EXPECT_FALSE(result->requires_login);
      EXPECT_EQ(result->message, "セッションを復元しました。");
      ASSERT_TRUE(result->user_profile);
      EXPECT_EQ(result->user_profile->name, *c.restored_name);
    } else {
      EXPECT_EQ(
          Json(*result).dump(),
          R"({"success":false,"requires_login":true,"message":"再ログインが必要です: 有効なセッション情報が見つかりません","user_profile":null})");
    }
    // Compared without regard to member order, so a rotated token can be written in any order.
    EXPECT_EQ(unordered(stored()), unordered(c.expected_store)) << stored().dump();
    auto targets = hits();
    // Drops requests recorded by earlier cases on the shared fake.
    targets.erase(targets.begin(), targets.begin() + static_cast<long>(before));
    EXPECT_EQ(targets, c.expected_hits);
  }
}

// The Google form is URL-encoded: the space in "client 1" and in the token becomes '+', '/'
// becomes %2F and '+' becomes %2B. The second request carries Google's access token as a Bearer
// header and an empty JSON body.
TEST_F(SessionTest, LegacyRestoreSendsTheFormAndTheGoogleToken) {
  seed({{"google_refresh_token", "g/1 +"}, {"google_user_profile", Json(profile("cached"))}});
  answer("/token", {FakeResponse::json(200, R"({"access_token":"google-access"})")});
  answer("/auth/google/refresh", {FakeResponse::json(200, auth_answer(jwt_expiring(100)))});
  ASSERT_TRUE(run_async(restore_session(http(), options(true)))->success);
  auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "client_id=client+1&refresh_token=g%2F1+%2B&grant_type=refresh_token");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer google-access");
  EXPECT_EQ(requests[1].body, "{}");
}

// The logs say whether a token exists and how long ago it expired, but never contain the JWT or
// the refresh token. The last info line announces that re-login is needed.
TEST_F(SessionTest, RestoreLogsNoTokenAndRejectsOnAnUnreadableStore) {
  test_support::LogCapture logs;
  const auto expired = jwt_expiring(-10);
  seed({{"api_jwt_token", expired},
        {"google_user_profile", Json(profile("cached"))},
        {"jwt_refresh_token", "secret-r1"}});
  answer("/auth/jwt/refresh", {FakeResponse::json(500, "{}")});
  ASSERT_FALSE(run_async(restore_session(http(), options()))->success);
  const std::vector<std::string> expected_infos = {
      "🔄 セッション復元を開始...",
      "📦 API JWTトークン: あり",
      "📦 プロフィールが見つかりました: cached (cached@example.com)",
      "⏰ JWTトークンが期限切れです（10秒前）",
      "🔄 独自リフレッシュトークンでの復元を試みます...",
      "🔑 独自リフレッシュトークンが見つかりました",
  };
  auto infos = logs.messages(Level::Info);
  for (const auto& line : expected_infos) EXPECT_NE(std::find(infos.begin(), infos.end(), line), infos.end()) << line;
  EXPECT_EQ(infos.back(), "❌ セッション復元に失敗。再ログインが必要です。");
  EXPECT_FALSE(logs.contains(expired));
  EXPECT_FALSE(logs.contains("secret-r1"));

  // Overwriting the store file with a JSON array makes restore fail outright with a parse error
  // instead of resolving with success false.
  std::ofstream(SecureStorage::open().path()) << "[]";
  auto rejected = run_async(restore_session(http(), options()));
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(rejected.error().starts_with("JSONのパースに失敗: ")) << rejected.error();
}

// refresh_jwt_with_google_token posts the stored jwt_refresh_token to /auth/jwt/refresh. On
// success it stores the new JWT, the rotated refresh token and the answer's user. A 401 or 403
// deletes the refresh token but keeps the old JWT. A 5xx, an answer without a JWT, or a JWT the
// library reader refuses changes nothing.
TEST_F(SessionTest, OwnTokenRefresh) {
  const auto renewed = jwt_expiring(7200);
  const auto with_audience = jwt_with([] {
    auto c = claims(kNow + 50);
    c["aud"] = "x";
    return c;
  }());
  struct Case {
    std::string name;
    std::vector<FakeResponse> answers;
    std::string failure;  // empty: success
    Json expected_store;
  };
  const std::vector<Case> cases = {
      {"renewed and rotated",
       {FakeResponse::json(200, auth_answer(renewed, "r2", profile("fresh")))},
       "",
       {{"jwt_refresh_token", "r2"}, {"api_jwt_token", renewed}, {"google_user_profile", Json(profile("fresh"))}}},
      {"refused",
       {FakeResponse::json(401, "{}")},
       "JWTの更新に失敗しました。再ログインが必要です: 認証に失敗しました。トークンが無効です",
       {{"api_jwt_token", "old"}}},
      {"forbidden",
       {FakeResponse::json(403, "{}")},
       "JWTの更新に失敗しました。再ログインが必要です: アクセスが拒否されました",
       {{"api_jwt_token", "old"}}},
      {"server trouble keeps the refresh token",
       {FakeResponse::json(502, "{}")},
       "JWTの更新に失敗しました。再ログインが必要です: サーバーエラー: 502 Bad Gateway",
       {{"jwt_refresh_token", "r1"}, {"api_jwt_token", "old"}}},
      {"not a JWT",
       {FakeResponse::json(200, auth_answer("opaque", "r2"))},
       "受信したトークンがJWT形式ではありません",
       {{"jwt_refresh_token", "r1"}, {"api_jwt_token", "old"}}},
      {"JWT the reader refuses",
       {FakeResponse::json(200, auth_answer(with_audience, "r2"))},
       "JWTのデコードに失敗しました: InvalidAudience",
       {{"jwt_refresh_token", "r1"}, {"api_jwt_token", "old"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    seed({{"jwt_refresh_token", "r1"}, {"api_jwt_token", "old"}});
    answer("/auth/jwt/refresh", c.answers);
    auto result = run_async(refresh_jwt_with_google_token(http(), options()));
    if (c.failure.empty()) {
      ASSERT_TRUE(result) << result.error();
      // expires_in is derived from the JWT, not the answer's 3600: exp is kNow+7200 and the
      // library reader truncates 7199.75 to 7199 at the fractional now. The scope string is not in
      // the answer either.
      EXPECT_EQ(*result, (TokenResponse{renewed, "r2", 7199, "Bearer", "openid email profile"}));
    } else {
      EXPECT_EQ(result ? std::string("resolved") : result.error(), c.failure);
    }
    EXPECT_EQ(unordered(stored()), unordered(c.expected_store)) << stored().dump();
    // Every case sends the same body, the stored refresh token.
    EXPECT_EQ(api_.requests().back().body, R"({"refresh_token":"r1"})");
  }
}

// A failure that may pass next time keeps the refresh token, through both ways of using it.
TEST_F(SessionTest, TransportFailuresKeepTheRefreshToken) {
  namespace net = veltrin_lib::shared::http_client;
  // A 300 ms client limit against a 1500 ms answer makes the request time out.
  net::ClientSettings quick;
  quick.timeout = 300ms;
  const auto impatient = SharedHttpClient::wrapping(*net::HttpClient::create(quick));
  FakeResponse slow = FakeResponse::json(200, auth_answer(jwt_expiring(7200), "r2"));
  slow.delay = 1500ms;
  // Nothing listens on this port, so the connection fails instead of timing out.
  const std::string nowhere = "https://127.0.0.1:" + std::to_string(test_support::unused_port());
  struct Case {
    std::string name;
    bool time_out;  // otherwise nothing listens at the API's address
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"time-out", true,
       "JWTの更新に失敗しました。再ログインが必要です: リクエストエラー: error sending request for url (" +
           api_.base_url() + "/auth/jwt/refresh)"},
      {"connection", false,
       "JWTの更新に失敗しました。再ログインが必要です: リクエストエラー: error sending request for url (" + nowhere +
           "/auth/jwt/refresh)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both callers are checked. Restore turns the failure into success false, while direct refresh
    // returns the wrapped transport error.
    for (bool restoring : {false, true}) {
      TearDown();
      SetUp();
      // Only the connection case moves the API address off the fake.
      if (!c.time_out) env_config::testing::set({nowhere, "https://record.invalid/prod"});
      answer("/auth/jwt/refresh", {slow});
      seed({{"jwt_refresh_token", "r1"}, {"api_jwt_token", "old"}});
      const SharedHttpClient client = c.time_out ? impatient : http();
      if (restoring) {
        auto result = run_async(restore_session(client, options()));
        ASSERT_TRUE(result) << result.error();
        EXPECT_FALSE(result->success);
      } else {
        auto result = run_async(refresh_jwt_with_google_token(client, options()));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.failure);
      }
      // Neither token is removed, since the failure may not happen next time.
      const Json kept{{"jwt_refresh_token", "r1"}, {"api_jwt_token", "old"}};
      EXPECT_EQ(unordered(stored()), unordered(kept)) << stored().dump();
    }
  }
}

// With an empty store it fails before sending any request.
TEST_F(SessionTest, OwnTokenRefreshWithoutRefreshToken) {
  EXPECT_EQ(run_async(refresh_jwt_with_own_token(http(), options())).error(),
            "リフレッシュトークンが見つかりません。再ログインが必要です。");
  EXPECT_TRUE(api_.requests().empty());
}

// Renewal happens only when the library reader finds the JWT expired or soon. At the fractional
// now, exp 302 leaves 301 seconds, which is not soon, while exp 301 leaves 300, which is soon.
// With no stored JWT it returns null and sends nothing, even with a refresh token present. A token
// the reader refuses fails without a request, and a refused renewal wraps the refresh error.
TEST_F(SessionTest, AutoRefreshOnlyWhenNeeded) {
  const auto renewed = jwt_expiring(7200);
  auto audience = claims(kNow + 50);
  audience["aud"] = "x";
  struct Case {
    std::string name;
    std::optional<std::string> stored_jwt;
    FakeResponse answer;
    std::string outcome;  // "null", "refreshed" or the rejection
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"none stored", std::nullopt, {}, "null", 0},
      {"valid", jwt_expiring(302), {}, "null", 0},
      {"expiring soon", jwt_expiring(301), FakeResponse::json(200, auth_answer(renewed)), "refreshed", 1},
      {"expired", jwt_expiring(-1), FakeResponse::json(200, auth_answer(renewed)), "refreshed", 1},
      {"audience",
       jwt_with(audience),
       {},
       "JWT有効期限チェックに失敗しました: JWTのデコードに失敗しました: InvalidAudience",
       0},
      {"renewal refused", jwt_expiring(10), FakeResponse::json(401, "{}"),
       "JWTの自動更新に失敗しました: JWTの更新に失敗しました。再ログインが必要です: "
       "認証に失敗しました。トークンが無効です",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    seed({{"jwt_refresh_token", "r1"}});
    // A second seed adds to the same store, keeping the refresh token.
    if (c.stored_jwt) seed({{"api_jwt_token", *c.stored_jwt}});
    answer("/auth/jwt/refresh", {c.answer});
    const auto before = api_.requests().size();
    auto result = run_async(auto_refresh_jwt_if_needed(http(), options()));
    // Folds the three outcomes into one string for comparison.
    std::string outcome = !result ? result.error() : *result ? "refreshed" : "null";
    EXPECT_EQ(outcome, c.outcome);
    if (result && *result) {
      EXPECT_EQ((*result)->access_token, renewed);
    }
    EXPECT_EQ(api_.requests().size() - before, c.requests);
  }
}

// No JWT gives NotLoggedIn, an unreadable JWT gives TokenExpired, and a JWT expiring soon still
// counts as LoggedIn. The printed seconds follow the hand reader: jwt_expiring(1) at the
// fractional now shows 1 second left, where the library reader would count 0 and call it expired.
TEST_F(SessionTest, LoginStatusFromTheStoredJwt) {
  struct Case {
    std::optional<std::string> jwt;
    Json status;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "NotLoggedIn", "❌ JWTトークンが見つかりません"},
      {"x.y", "TokenExpired",
       "⚠️ JWT有効期限チェックでエラー: 無効なJWT形式です（パート数: 2）"},
      {jwt_expiring(0), "TokenExpired", "⚠️ JWTトークンが期限切れです（0秒前）"},
      {jwt_expiring(-42), "TokenExpired", "⚠️ JWTトークンが期限切れです（42秒前）"},
      {jwt_expiring(1), "LoggedIn", "⚠️ JWTトークンがまもなく期限切れです（残り1秒）"},
      {jwt_expiring(301), "LoggedIn", "✅ JWTトークンは有効です（残り301秒）"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    if (c.jwt) seed({{"api_jwt_token", *c.jwt}});
    test_support::LogCapture logs;
    auto status = get_login_status(options());
    ASSERT_TRUE(status);
    EXPECT_EQ(Json(*status), c.status);
    auto lines = logs.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.printed), lines.end()) << logs.all();
    // Only the token's length is logged.
    if (c.jwt) {
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          fmt::format("✅ API JWTトークンが見つかりました (長さ: {})", c.jwt->size())),
                lines.end());
    }
  }
}

// get_access_token hands out the stored value only when it has JWT shape. A stored value that
// fails the check is deleted and null is returned, while other members stay.
TEST_F(SessionTest, AccessTokenIsHandedOutOnlyInJwtForm) {
  EXPECT_EQ(*get_access_token(), std::nullopt);
  seed({{"api_jwt_token", "a.b.c"}});
  EXPECT_EQ(*get_access_token(), "a.b.c");
  // This seed overwrites api_jwt_token from the earlier one.
  seed({{"api_jwt_token", "nodots"}, {"jwt_refresh_token", "r"}});
  EXPECT_EQ(*get_access_token(), std::nullopt);
  EXPECT_EQ(unordered(stored()), unordered(Json{{"jwt_refresh_token", "r"}}));
}

// Through the command table, as the page calls them.
class SessionCommandsTest : public SessionTest {
 protected:
  // Each call builds its own caller over a table filled by session::register_commands, with the
  // fixture's HTTP client and a null second member.
  ipc::Reply call(std::string_view name, ipc::Payload payload) {
    test_support::CommandCaller caller(test_support::table_of(session::register_commands), {http(), nullptr});
    return caller.call(name, std::move(payload));
  }
};

// The table holds ten commands, the config commands included. A config argument arrives under the
// key "config" and may be a positional array in field order. Argument errors name both the
// argument and the command.
TEST_F(SessionCommandsTest, CommandsAnswerThroughTheTable) {
  auto table = std::make_shared<ipc::CommandTable>();
  session::register_commands(*table);
  EXPECT_EQ(table->size(), 10u);

  // With an empty store these answer null or NotLoggedIn. The refresh command fails for lack of a
  // refresh token.
  EXPECT_EQ(call("get_access_token", Json::object()), ipc::Reply(Json(nullptr)));
  EXPECT_EQ(call("get_login_status", Json::object()), ipc::Reply(Json("NotLoggedIn")));
  EXPECT_EQ(call("auto_refresh_jwt_if_needed", Json::object()), ipc::Reply(Json(nullptr)));
  EXPECT_EQ(call("refresh_jwt_with_google_token", Json::object()).error(),
            "リフレッシュトークンが見つかりません。再ログインが必要です。");
  EXPECT_FALSE(call("restore_session", Json::object())->at("success").get<bool>());
  EXPECT_EQ(call("get_oauth_config", Json::object())->at("api_base_url"), api_.base_url());
  // The health route is served by the same fake, since it is also the configured API base.
  answer("/health", {FakeResponse::json(200, "{}")});
  EXPECT_EQ(call("check_api_config_availability", Json::object())->at("config_source"), "api_server");
  EXPECT_EQ(call("get_config_details", Json::object())->at("api_server_healthy"), true);

  const Json valid = Json::array({"1.apps.googleusercontent.com", "https://a", "https://t", "https://api",
                                  Json::array({"openid", "email", "profile"}), false});
  EXPECT_EQ(call("validate_oauth_config", Json{{"config", valid}}), ipc::Reply(Json(true)));
  EXPECT_EQ(call("validate_oauth_config", Json{{"config", Json{{"client_id", "x"}}}}).error(),
            "invalid args `config` for command `validate_oauth_config`: missing field `auth_url`");
  EXPECT_EQ(
      call("set_oauth_config", Json::object()).error(),
      "invalid args `config` for command `set_oauth_config`: command set_oauth_config missing required key config");
  // A valid config is saved and the command answers null.
  EXPECT_EQ(call("set_oauth_config", Json{{"config", valid}}), ipc::Reply(Json(nullptr)));
}

}  // namespace
