/*
 * Parses the update endpoint's JSON answer and holds the version and date rules it is checked by.
 * Release::parse fails at once on a missing or bad `version` or a wrongly typed `platforms`.
 * Wrongly typed optional strings are only recorded in a ShapeError and reported after the whole
 * object is read, and pub_date is validated last. download_for then picks a platform entry or the
 * top-level fields, and compare orders Version values by semantic-version precedence.
 */
#include "features/updater/release.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/json.hpp"

namespace veltrin_lib::features::updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // Rejects empty text, non-digits and leading zeros ("01"); from_chars still fails on values
  // above the uint64 range.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Numeric identifiers have no leading zeros, so a longer one is larger.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_numeric = all_digits(a);
  bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Lengths decide first: "10" beats "9" because 2 > 1, which a plain string compare would get
    // wrong.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts before any alphanumeric one, so "1" < "alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Compares in ASCII order, so "Beta" sorts before "alpha".
  return a.compare(b) <=> 0;
}

bool fixed_digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 and 2000 are leap years and 1900 is not, so "1900-02-29" fails.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

using Json = nlohmann::json;

struct ShapeError {
  std::string text;
};

// Absent or null gives nullopt. Any other type records the error under `path` and also gives
// nullopt, so reading goes on. A later error overwrites an earlier one, so only the last is
// reported.
std::optional<std::string> optional_text(const Json& object, const std::string& key, const std::string& path,
                                         std::optional<ShapeError>& error) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    error = ShapeError{fmt::format("invalid type for `{}`: expected a string", path)};
    return std::nullopt;
  }
  return it->get<std::string>();
}

Download read_download(const Json& object, const std::string& path, std::optional<ShapeError>& error) {
  Download download;
  // An empty path means the top level and gives "url"; inside an entry the path reads
  // "platforms.<key>.url".
  download.url = optional_text(object, "url", path.empty() ? "url" : path + ".url", error);
  download.signature = optional_text(object, "signature", path.empty() ? "signature" : path + ".signature", error);
  return download;
}

}  // namespace

std::expected<Version, std::string> Version::parse(std::string_view text) {
  auto fail = [&] { return std::unexpected(fmt::format("not a semantic version: {}", text)); };
  Version version;
  // Build metadata follows the first '+' and is cut off first; its identifiers may keep leading
  // zeros, as in "1.0.0+build.01".
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    for (auto part : split_dots(build)) {
      if (part.empty()) return fail();
      for (char c : part) {
        if (!is_identifier_char(c)) return fail();
      }
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // The first remaining '-' starts the pre-release, and later dashes stay inside identifiers, so
  // "1.0.0-alpha-1" has the one identifier "alpha-1".
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split_dots(text.substr(dash + 1))) {
      // A trailing "-" or ".." fails here, because split_dots yields an empty part for it.
      if (part.empty()) return fail();
      for (char c : part) {
        if (!is_identifier_char(c)) return fail();
      }
      if (all_digits(part) && part.size() > 1 && part[0] == '0') return fail();
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split_dots(text);
  if (core.size() != 3) return fail();
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return fail();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // When either side has no pre-release, both empty is equal; otherwise the one without is the
  // release and is greater, so 1.0.0-rc.1 < 1.0.0.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return b.pre_release.size() == a.pre_release.size() ? std::strong_ordering::equal
           : a.pre_release.empty()                      ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, more identifiers win, so "alpha" < "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

bool is_rfc3339(std::string_view t) {
  int year, month, day, hour, minute, second;
  // After the size check, indexes up to 19 are in range; fixed_digits bounds its own reads.
  if (!fixed_digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !fixed_digits(t, 5, 2, month) || t[7] != '-' ||
      !fixed_digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') || !fixed_digits(t, 11, 2, hour) || t[13] != ':' ||
      !fixed_digits(t, 14, 2, minute) || t[16] != ':' || !fixed_digits(t, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  std::size_t at = 19;
  // A fraction needs at least one digit and may have any number of them.
  if (t[at] == '.') {
    std::size_t digits_from = ++at;
    while (at < t.size() && is_digit(t[at])) ++at;
    if (at == digits_from) return false;
  }
  auto zone = t.substr(at);
  if (zone == "Z" || zone == "z") return true;
  int offset_hour, offset_minute;
  // Otherwise only "+HH:MM" or "-HH:MM" with hour ≤ 23 and minute ≤ 59 is accepted, so "+0900" or
  // a missing zone fails.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && fixed_digits(zone, 1, 2, offset_hour) &&
         zone[3] == ':' && fixed_digits(zone, 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

std::expected<Release, std::string> Release::parse(std::string_view body) {
  auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("failed to deserialize update response: {}", why));
  };
  Json json;
  try {
    json = shared::parse_bounded<Json>(body);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  if (!json.is_object()) return fail("expected a JSON object");

  Release release;
  std::optional<ShapeError> shape;
  auto version = json.find("version");
  // `version` is the only required field, and its failures return at once.
  if (version == json.end()) return fail("missing field `version`");
  if (!version->is_string()) return fail("invalid type for `version`: expected a string");
  release.version_text = version->get<std::string>();
  auto parsed = Version::parse(release.version_text);
  if (!parsed) return fail(parsed.error());
  release.version = std::move(*parsed);

  release.notes = optional_text(json, "notes", "notes", shape);
  release.pub_date = optional_text(json, "pub_date", "pub_date", shape);
  release.top_level = read_download(json, "", shape);
  if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("invalid type for `platforms`: expected an object");
    // Once `platforms` is present, even as an empty object, download_for ignores the top-level
    // fields.
    release.platforms.emplace();
    for (const auto& [key, entry] : platforms->items()) {
      if (!entry.is_object()) {
        return fail(fmt::format("invalid type for `platforms.{}`: expected an object", key));
      }
      (*release.platforms)[key] = read_download(entry, "platforms." + key, shape);
    }
  }
  // Recorded shape errors take precedence over a bad pub_date, whose failure carries its own
  // prefix.
  if (shape) return fail(shape->text);
  if (release.pub_date && !is_rfc3339(*release.pub_date)) {
    return std::unexpected(fmt::format("invalid value for `pub_date`: {}", *release.pub_date));
  }
  return release;
}

std::expected<Release::Target, std::string> Release::download_for(std::string_view platform_key) const {
  const Download* download = &top_level;
  Download none;
  if (platforms) {
    auto it = platforms->find(std::string(platform_key));
    // An unknown key points at an empty Download, so the lookup fails on `url` rather than falling
    // back to the top level.
    download = it == platforms->end() ? &none : &it->second;
  }
  if (!download->url) return std::unexpected(std::string("the `url` field was not set on the updater response"));
  if (!download->signature) {
    return std::unexpected(std::string("the `signature` field was not set on the updater response"));
  }
  return Target{*download->url, *download->signature};
}

}  // namespace veltrin_lib::features::updater
