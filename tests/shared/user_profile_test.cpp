/*
 * Tests reading and writing UserProfile through the strict JSON layer, along with that layer's
 * UTF-8 check, character count, secret mask and parse-error messages. Writing emits six keys in a
 * fixed order, with null for absent optionals. Reading accepts a parsed Json value or raw text,
 * requires id, email and name, defaults verified_email to true and skips unknown keys. Errors are
 * plain strings compared word for word, so any change in message wording breaks these tests.
 */
#include "shared/user_profile.hpp"

#include <gtest/gtest.h>

#include "shared/strict_json.hpp"

namespace {
using veltrin_lib::shared::Json;
using veltrin_lib::shared::read_user_profile;
using veltrin_lib::shared::read_user_profile_text;
using veltrin_lib::shared::UserProfile;

TEST(UserProfile, WritesAllSixKeysInOrder) {
  // Fields follow the written key order (id, email, name, picture, verified_email, locale);
  // picture is nullopt, so it is written as null.
  UserProfile profile{"u1", "a@example.com", "A", std::nullopt, false, "ja"};
  EXPECT_EQ(Json(profile).dump(),
            R"({"id":"u1","email":"a@example.com","name":"A","picture":null,"verified_email":false,"locale":"ja"})");
}

TEST(UserProfile, ReadsWithDefaultsAndIgnoresUnknownKeys) {
  auto profile = read_user_profile_text(R"({"name":"A","email":"e","id":"u","extra":[1,{"x":2}],"picture":null})");
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(*profile, (UserProfile{"u", "e", "A", std::nullopt, true, std::nullopt}));
  // Written back, the absent members become null and verified_email true.
  EXPECT_EQ(Json(*profile).dump(),
            R"({"id":"u","email":"e","name":"A","picture":null,"verified_email":true,"locale":null})");
}

TEST(UserProfile, StrictReadingErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each text holds a single defect, and the expected string must equal the whole error message.
  const Case cases[] = {
      {R"({"email":"e","name":"n"})", "missing field `id`"},
      {R"({"id":"u","name":"n"})", "missing field `email`"},
      {R"({"id":"u","email":"e"})", "missing field `name`"},
      {R"({"id":"u","email":"e","email":"f","name":"n"})", "duplicate field `email`"},
      {R"({"id":"u","email":"e","name":"n","verified_email":null})", "invalid type: null, expected a boolean"},
      {R"({"id":5,"email":"e","name":"n"})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"u","email":"e","name":"n","picture":3.5})", "invalid type: floating point `3.5`, expected a string"},
      {R"({"id":null,"email":"e","name":"n"})", "invalid type: null, expected a string"},
      // The first problem in document order wins over a missing field.
      {R"({"name":[],"id":"u"})", "invalid type: sequence, expected a string"},
      {R"([1,2])", "invalid type: sequence, expected struct UserProfile"},
      {R"("x")", "invalid type: string \"x\", expected struct UserProfile"},
  };
  for (const auto& c : cases) {
    auto profile = read_user_profile_text(c.text);
    ASSERT_FALSE(profile) << c.text;
    EXPECT_EQ(profile.error(), c.error) << c.text;
  }
}

TEST(UserProfile, ParsedValueAndTextAgree) {
  auto value = Json::parse(R"({"id":"u","email":"e","name":"n","locale":"en","verified_email":false})");
  auto from_value = read_user_profile(value);
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, (UserProfile{"u", "e", "n", std::nullopt, false, "en"}));
  EXPECT_EQ(read_user_profile(Json::array()).error(), "invalid type: sequence, expected struct UserProfile");
}

TEST(UserProfile, SyntaxErrorCarriesLineAndColumn) {
  auto profile = read_user_profile_text("{\n  \"id\": \"u\",\n");
  ASSERT_FALSE(profile);
  EXPECT_TRUE(profile.error().starts_with("parse error at line 3, column 1")) << profile.error();
}

TEST(StrictJson, Utf8AndTextForms) {
  using namespace veltrin_lib::shared::strict_json;
  EXPECT_TRUE(is_valid_utf8("abc 日本語 😀"));
  // Each string must be rejected; only its size is printed, so the raw bytes never land in the
  // test log.
  for (std::string bad : {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xe3\x81"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad.size();
  }
  EXPECT_EQ(char_count("日本a"), 3u);
  // The mask counts characters, not bytes: two CJK characters plus five ASCII letters give 7, and
  // the input itself is not echoed.
  EXPECT_EQ(secret_mask("秘密token"), "***(7文字)");
  EXPECT_EQ(secret_mask("secret").find("secret"), std::string::npos);
}

}  // namespace

namespace {
TEST(StrictJson, ReaderMessagesNeverQuoteTheText) {
  using veltrin_lib::shared::strict_json::parse;
  for (const char* text :
       {R"({"id": "SECRET\q"})", R"({"id": "SECRET)", R"({"id": truSECRET})", "{\"id\": \"SECRET\x01\"}"}) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with("parse error at line 1, column ")) << parsed.error();
    EXPECT_EQ(parsed.error().find("SECRET"), std::string::npos) << parsed.error();
  }
  // Column 9 is the second number, the 2 in {"a": 1 2}, counting from 1.
  EXPECT_EQ(parse("{\"a\": 1 2}").error(),
            "parse error at line 1, column 9: syntax error while parsing object - unexpected number literal; "
            "expected '}'");
}
}  // namespace
