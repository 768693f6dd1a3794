#pragma once
// The update endpoint's answer: the release object and the version rules it is judged by.
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrin_lib::features::updater {

// A semantic version (major.minor.patch, optional pre-release and build metadata).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;                     // ignored when comparing

  static std::expected<Version, std::string> parse(std::string_view text);
};

// Precedence: build metadata does not count; a pre-release sorts before its release.
std::strong_ordering compare(const Version& a, const Version& b);

// An RFC 3339 date-time ("2024-05-01T12:00:00Z", "2024-05-01T12:00:00.5+09:00").
bool is_rfc3339(std::string_view text);

struct Download {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct Release {
  std::string version_text;
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, Download>> platforms;
  Download top_level;

  // Fails with "failed to deserialize update response: {}" or "invalid value for `pub_date`: {}".
  static std::expected<Release, std::string> parse(std::string_view body);

  // The download of one platform key ("linux-x86_64"): the platform entry when `platforms`
  // is present, otherwise the top-level fields; fails with the "field was not set" texts.
  struct Target {
    std::string url;
    std::string signature;
  };
  std::expected<Target, std::string> download_for(std::string_view platform_key) const;
};

}  // namespace veltrin_lib::features::updater
