/*
 * Tests Version parsing and ordering, the is_rfc3339 timestamp check, and Release::parse with
 * download_for, which read the JSON update answer. Versions follow semantic version rules: numeric
 * parts compare as numbers up to 64 bits, a pre-release ranks below its release, and build
 * metadata is ignored. Release::parse checks the types and values of the fields it knows.
 * download_for takes the entry under platforms for the given platform key, or the top-level url
 * and signature only when platforms is absent.
 */
#include "features/updater/release.hpp"

#include <gtest/gtest.h>

namespace updater = veltrin_lib::features::updater;

namespace {

// Parses both texts and compares them; the EXPECT_TRUE calls report which text failed to parse.
std::strong_ordering order(std::string_view a, std::string_view b) {
  auto va = updater::Version::parse(a);
  auto vb = updater::Version::parse(b);
  EXPECT_TRUE(va) << a;
  EXPECT_TRUE(vb) << b;
  return updater::compare(*va, *vb);
}

TEST(Version, OrdersBySemanticVersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  };
  // Pre-release identifiers compare field by field: numbers numerically (beta.2 < beta.11) and
  // below any alphanumeric one (alpha.1 < alpha.beta), and a shorter list that is a prefix ranks
  // lower (alpha < alpha.1). A pre-release of a newer patch still beats the older release, and the
  // last row uses the largest uint64 value.
  const Case cases[] = {
      {"0.1.24", "0.1.23", std::strong_ordering::greater},
      {"0.1.23", "0.1.23", std::strong_ordering::equal},
      {"0.1.22", "0.1.23", std::strong_ordering::less},
      {"0.2.0", "0.1.99", std::strong_ordering::greater},
      {"1.0.0", "0.99.99", std::strong_ordering::greater},
      {"0.1.100", "0.1.99", std::strong_ordering::greater},  // numeric, not textual
      {"0.1.24-beta.1", "0.1.23", std::strong_ordering::greater},
      {"0.1.23-beta.1", "0.1.23", std::strong_ordering::less},
      {"1.0.0-alpha", "1.0.0-alpha.1", std::strong_ordering::less},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", std::strong_ordering::less},
      {"1.0.0-beta.2", "1.0.0-beta.11", std::strong_ordering::less},
      {"1.0.0-beta.11", "1.0.0-rc.1", std::strong_ordering::less},
      {"0.1.23+build.7", "0.1.23", std::strong_ordering::equal},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", std::strong_ordering::greater},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
  // Refused forms: fewer or more than three parts, and a v prefix. Also refused are leading zeros,
  // including in a numeric pre-release field, and empty pre-release or build parts. Surrounding
  // spaces, a non-digit part, 2^64 (which overflows uint64) and an underscore are refused as well.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                           "1.2.3 ", " 1.2.3", "1.2.x", "18446744073709551616.0.0", "1.2.3-a_b"}) {
    EXPECT_FALSE(updater::Version::parse(text)) << text;
  }
}

TEST(Rfc3339, AcceptsValidAndRefusesInvalidTexts) {
  // Accepted: fractional seconds, lowercase t and z, numeric offsets with a colon, 29 February of
  // a leap year and a 60th second.
  for (const char* text : {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00.123456Z", "2024-05-01t12:00:00z",
                           "2024-05-01T12:00:00+09:00", "2024-02-29T00:00:00-05:30", "2016-12-31T23:59:60Z"}) {
    EXPECT_TRUE(updater::is_rfc3339(text)) << text;
  }
  // Refused: a date alone, a space separator, no offset, 29 February of a common year, month 13,
  // hour 24, a dot without digits, an offset without colon and trailing text.
  for (const char* text : {"", "2024-05-01", "2024-05-01 12:00:00Z", "2024-05-01T12:00:00", "2023-02-29T00:00:00Z",
                           "2024-13-01T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:00:00.Z",
                           "2024-05-01T12:00:00+0900", "2024-05-01T12:00:00+09:00x", "yesterday"}) {
    EXPECT_FALSE(updater::is_rfc3339(text)) << text;
  }
}

TEST(Release, ReadsPlatformEntriesOrTopLevelFields) {
  auto per_platform = updater::Release::parse(R"({"version":"0.1.24","notes":"fixes","pub_date":"2024-05-01T00:00:00Z",
      "platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"m"},
                   "linux-x86_64":{"url":"https://h/linux","signature":"l"}},
      "url":"https://h/top","signature":"t"})");
  ASSERT_TRUE(per_platform) << per_platform.error();
  EXPECT_EQ(per_platform->version_text, "0.1.24");
  EXPECT_EQ(per_platform->notes, "fixes");
  // The platforms entry wins even though top-level url and signature are also set.
  auto linux_download = per_platform->download_for("linux-x86_64");
  ASSERT_TRUE(linux_download) << linux_download.error();
  EXPECT_EQ(linux_download->url, "https://h/linux");
  EXPECT_EQ(linux_download->signature, "l");

  auto top = updater::Release::parse(R"({"version":"0.1.24","url":"https://h/top","signature":"t","notes":null})");
  ASSERT_TRUE(top) << top.error();
  // A null notes becomes an empty optional rather than a type error.
  EXPECT_FALSE(top->notes);
  // Without a platforms object any platform key falls back to the top-level fields.
  auto download = top->download_for("linux-x86_64");
  ASSERT_TRUE(download) << download.error();
  EXPECT_EQ(download->url, "https://h/top");
}

TEST(Release, RefusesMalformedObjects) {
  struct Case {
    const char* body;
    const char* error;
  };
  // Each failure starts with the deserialize prefix except the pub_date value error, which is
  // unwrapped. The JSON parse failure passes on the JSON library's own message after the prefix,
  // and nested type errors name the full dotted path.
  const Case cases[] = {
      {"not json", "failed to deserialize update response: [json.exception.parse_error"},
      {"[1,2]", "failed to deserialize update response: expected a JSON object"},
      {"{}", "failed to deserialize update response: missing field `version`"},
      {R"({"version":24})", "failed to deserialize update response: invalid type for `version`: expected a string"},
      {R"({"version":"next"})", "failed to deserialize update response: not a semantic version: next"},
      {R"({"version":"0.1.24","notes":5})", "failed to deserialize update response: invalid type for `notes`"},
      {R"({"version":"0.1.24","url":true})", "failed to deserialize update response: invalid type for `url`"},
      {R"({"version":"0.1.24","platforms":[]})",
       "failed to deserialize update response: invalid type for `platforms`: expected an object"},
      {R"({"version":"0.1.24","platforms":{"linux-x86_64":"u"}})",
       "failed to deserialize update response: invalid type for `platforms.linux-x86_64`: expected an object"},
      {R"({"version":"0.1.24","platforms":{"linux-x86_64":{"url":"u","signature":1}}})",
       "failed to deserialize update response: invalid type for `platforms.linux-x86_64.signature`"},
      {R"({"version":"0.1.24","pub_date":"yesterday"})", "invalid value for `pub_date`: yesterday"},
      {R"({"version":"0.1.24","pub_date":7})", "failed to deserialize update response: invalid type for `pub_date`"},
  };
  for (const auto& c : cases) {
    auto release = updater::Release::parse(c.body);
    ASSERT_FALSE(release) << c.body;
    EXPECT_TRUE(release.error().starts_with(c.error)) << c.body << ": " << release.error();
  }
}

TEST(Release, NamesTheMissingDownloadField) {
  struct Case {
    const char* body;
    const char* error;
  };
  // Release::parse accepts all of these bodies; only download_for notices the gap, and it checks
  // url before signature.
  const Case cases[] = {
      {R"({"version":"0.1.24"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.1.24","url":"https://h/x"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"0.1.24","signature":"s"})", "the `url` field was not set on the updater response"},
      // With a platforms object the top-level fields do not count.
      {R"({"version":"0.1.24","url":"https://h/x","signature":"s","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.1.24","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    auto release = updater::Release::parse(c.body);
    ASSERT_TRUE(release) << c.body << ": " << release.error();
    auto download = release->download_for("linux-x86_64");
    ASSERT_FALSE(download) << c.body;
    EXPECT_EQ(download.error(), c.error) << c.body;
  }
}

}  // namespace
