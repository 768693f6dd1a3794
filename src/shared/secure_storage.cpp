/*
 * Keeps one JSON object per user in a file and stores string, JSON, profile and token-set entries
 * in it. Each SecureStorage shares a State holding the path, a mutex and a cached copy of the map.
 * Reads use the cache once it is filled. Every change goes through change(), which takes the
 * process-wide change_lock, reads the file afresh, edits the map, writes it atomically and only
 * then refreshes the cache. A token set is stored as separate prefixed keys, with its expiry as
 * RFC 3339 text written by format_expires_at and read back by parse_rfc3339.
 */
#include "shared/secure_storage.hpp"

#include <array>

#include <fmt/format.h>

#include "shared/command_args.hpp"
#include "shared/debug_form.hpp"
#include "shared/logging.hpp"
#include "shared/platform_paths.hpp"
#include "shared/private_files.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::shared::secure_storage {
namespace fs = std::filesystem;
namespace {

// Because this is constexpr, token_keys::name must be usable at compile time. The same key serves
// both saving and loading the profile.
constexpr std::string_view kProfileKey = token_keys::name(token_keys::Key::UserProfile);

// Held from the fresh read of the file to the write of every change, so that store objects of
// concurrent commands never overwrite each other's keys.
std::mutex& change_lock() {
  // A function-local static gives one lock for the whole process, shared by every State, including
  // separate States opened on the same path.
  static std::mutex lock;
  return lock;
}

// The file's map; none when there is no file.
std::expected<std::optional<Json>, std::string> load_file(const fs::path& path) {
  // A missing file is not an error: it yields an empty optional, which callers treat as an empty
  // map.
  auto bytes = private_files::read_file(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<Json>{};
    return std::unexpected(
        fmt::format("ストアファイルの読み込みに失敗: {}", private_files::os_error_text(bytes.error())));
  }
  // UTF-8 is checked before parsing, so invalid bytes get their own message rather than a parser
  // error.
  if (!strict_json::is_valid_utf8(*bytes)) {
    return std::unexpected(std::string("ストアファイルの読み込みに失敗: stream did not contain valid UTF-8"));
  }
  auto parsed = strict_json::parse(*bytes);
  if (!parsed) return std::unexpected(fmt::format("JSONのパースに失敗: {}", parsed.error()));
  // A top-level array or scalar is rejected, so every caller can treat the result as an object.
  if (!parsed->value.is_object()) {
    return std::unexpected(fmt::format("JSONのパースに失敗: {}", ipc::invalid_type(parsed->value, "a map")));
  }
  return std::optional<Json>{std::move(parsed->value)};
}

std::expected<void, std::string> write_file(const fs::path& path, const Json& map) {
  std::string text;
  try {
    // Uses an indent of two spaces. dump throws when a string in the map is not valid UTF-8, and
    // that becomes an error value instead of escaping as an exception.
    text = map.dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected(fmt::format("JSONのシリアライズに失敗: {}", e.what()));
  }
  if (auto error = private_files::write_atomically(path, text)) {
    return std::unexpected(fmt::format("ストアファイルの書き込みに失敗: {}", private_files::os_error_text(error)));
  }
  return {};
}

// Used only for a log line. Keys appear in the map's iteration order, each rendered by
// debug_form::text.
std::string key_list(const Json& map) {
  std::string out = "[";
  bool first = true;
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (!first) out += ", ";
    first = false;
    out += debug_form::text(it.key());
  }
  return out + "]";
}

std::string prefixed(std::string_view prefix, std::string_view name) { return fmt::format("{}_{}", prefix, name); }

// Digits of a non-negative number of a fixed width, or none when the text has no such digits.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
  // The bounds are checked first, so callers can probe past the end: digits("12", 1, 2) is none.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string format_expires_at(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Split into whole seconds first: on the clock's first day, flooring to days in nanoseconds
  // would fall below its range.
  auto count = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  // C++ division truncates toward zero. For example, half a second past one second before the
  // epoch gives count -1'500'000'000, whole -1 and nanos -500'000'000. The correction below turns
  // that into whole -2 and nanos 500'000'000, so the text ends in 23:59:58.500.
  auto whole = count / 1'000'000'000;
  auto nanos = count % 1'000'000'000;
  if (nanos < 0) {
    whole -= 1;
    nanos += 1'000'000'000;
  }
  sys_seconds instant{seconds{whole}};
  auto day = floor<days>(instant);
  year_month_day date{day};
  hh_mm_ss<seconds> time{instant - day};
  std::string fraction;
  // Uses the shortest of 3, 6 or 9 digits that loses nothing. For example, 120'000'000 ns gives
  // .120, 123'456'000 gives .123456, and zero gives no fraction at all.
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) fraction = fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) fraction = fmt::format(".{:06}", nanos / 1'000);
    else fraction = fmt::format(".{:09}", nanos);
  }
  // The zone is always written as +00:00, never Z, because the time is UTC.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), fraction);
}

std::expected<std::chrono::system_clock::time_point, std::string> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  const std::string short_input = "premature end of input";
  const std::string invalid = "input contains invalid characters";
  const std::string out_of_range = "input is out of range";
  // Tells a cut-off field from a bad one. For a 4-digit field at the start, "202" is a premature
  // end, while "2x" is invalid characters, because any non-digit before the end wins.
  auto field = [&](std::size_t at, std::size_t width) -> std::expected<int, std::string> {
    if (at + width > text.size()) {
      for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::unexpected(invalid);
      }
      return std::unexpected(short_input);
    }
    auto value = digits(text, at, width);
    if (!value) return std::unexpected(invalid);
    return *value;
  };
  // Accepts any one character from allowed at that position; the date-time separator allows T, t
  // or a space.
  auto expect = [&](std::size_t at, std::string_view allowed) -> std::expected<void, std::string> {
    if (at >= text.size()) return std::unexpected(short_input);
    if (allowed.find(text[at]) == std::string_view::npos) return std::unexpected(invalid);
    return {};
  };
  // YYYY-MM-DDTHH:MM:SS
  auto y = field(0, 4);
  if (!y) return std::unexpected(y.error());
  if (auto e = expect(4, "-"); !e) return std::unexpected(e.error());
  auto mo = field(5, 2);
  if (!mo) return std::unexpected(mo.error());
  if (auto e = expect(7, "-"); !e) return std::unexpected(e.error());
  auto d = field(8, 2);
  if (!d) return std::unexpected(d.error());
  if (auto e = expect(10, "Tt "); !e) return std::unexpected(e.error());
  auto h = field(11, 2);
  if (!h) return std::unexpected(h.error());
  if (auto e = expect(13, ":"); !e) return std::unexpected(e.error());
  auto mi = field(14, 2);
  if (!mi) return std::unexpected(mi.error());
  if (auto e = expect(16, ":"); !e) return std::unexpected(e.error());
  auto s = field(17, 2);
  if (!s) return std::unexpected(s.error());
  std::size_t at = 19;
  nanoseconds fraction{0};
  // Any number of fraction digits is consumed, but only the first nine count. Shorter fractions
  // are padded, so .5 becomes 500'000'000 ns and .1234567891 keeps 123'456'789 ns.
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t start = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (at - start < 9) value = value * 10 + (text[at] - '0');
      ++at;
    }
    // A dot with no digits after it is invalid, or a premature end when the text stops right after
    // the dot.
    if (at == start) return std::unexpected(at >= text.size() ? short_input : invalid);
    for (std::size_t n = at - start; n < 9; ++n) value *= 10;
    fraction = nanoseconds(value);
  }
  // A zone is required, so text that stops after the seconds or the fraction is a premature end of
  // input.
  if (at >= text.size()) return std::unexpected(short_input);
  minutes offset{0};
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    int sign = text[at] == '-' ? -1 : 1;
    auto oh = field(at + 1, 2);
    if (!oh) return std::unexpected(oh.error());
    if (auto e = expect(at + 3, ":"); !e) return std::unexpected(e.error());
    auto om = field(at + 4, 2);
    if (!om) return std::unexpected(om.error());
    // Offsets may go up to 23:59 in either direction. For example, +05:30 becomes 330 minutes,
    // which is subtracted below to reach UTC.
    if (*oh > 23 || *om > 59) return std::unexpected(out_of_range);
    offset = minutes(sign * (*oh * 60 + *om));
    at += 6;
  } else {
    return std::unexpected(invalid);
  }
  // at now points past the zone, and anything left after it is refused.
  if (at != text.size()) return std::unexpected(std::string("trailing input"));

  year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // Value ranges are checked only after the whole shape has matched, so a shape error is reported
  // first. date.ok() rejects days past the end of the month, and a second of 60 is accepted and
  // lands on the next minute's 0.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::unexpected(out_of_range);
  // Whole seconds fit easily for any four-digit year; the clock's ticks do not, so the instant is
  // checked against the clock's range (the one the writer keeps to) before it becomes ticks.
  const sys_seconds whole = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) - offset;
  using Ticks = system_clock::duration;
  // The 128-bit product cannot overflow for a four-digit year, so the comparison below sees the
  // true tick count instead of a wrapped one.
  constexpr __int128 kTicksPerSecond = duration_cast<Ticks>(seconds(1)).count();
  const __int128 ticks = static_cast<__int128>(whole.time_since_epoch().count()) * kTicksPerSecond +
                         duration_cast<Ticks>(fraction).count();
  if (ticks < static_cast<__int128>(Ticks::min().count()) || ticks > static_cast<__int128>(Ticks::max().count())) {
    return std::unexpected(out_of_range);
  }
  return system_clock::time_point(Ticks(static_cast<Ticks::rep>(ticks)));
}

SecureStorage SecureStorage::open() {
  // When no home folder is known, the store falls back to the current directory.
  fs::path base = platform::app_support_dir().value_or(fs::path("."));
  fs::path folder = base / kBundleIdentifier;
  // A folder that cannot be made shows later as a failed write.
  (void)private_files::ensure_private_dir(folder);
  return open_at(folder / kStoreFileName);
}

// Each call creates its own State, so two stores on the same path do not share a cache; only
// change_lock is common to them.
SecureStorage SecureStorage::open_at(fs::path file) {
  auto state = std::make_shared<State>();
  state->path = std::move(file);
  return SecureStorage(std::move(state));
}

std::expected<Json, std::string> SecureStorage::read_store() const {
  {
    std::lock_guard lock(state_->mutex);
    // A filled cache is returned without touching the file. A change written by another store
    // object on the same path is therefore not seen until this object writes or changes the map
    // itself.
    if (state_->cache) return *state_->cache;
  }
  // The file is read outside the State mutex, so two first reads running at once may both load it
  // and both store their result.
  auto loaded = load_file(state_->path);
  if (!loaded) return std::unexpected(loaded.error());
  // A missing file gives an empty object and leaves the cache empty, so the next read checks the
  // file again.
  if (!*loaded) return Json::object();
  std::lock_guard lock(state_->mutex);
  state_->cache = **loaded;
  return std::move(**loaded);
}

std::expected<void, std::string> SecureStorage::write_store(const Json& map) const {
  // Holding change_lock keeps this whole-map write from landing between the read and the write of
  // any change(). The given map replaces every key in the file.
  std::lock_guard file_lock(change_lock());
  if (auto written = write_file(state_->path, map); !written) return written;
  std::lock_guard lock(state_->mutex);
  state_->cache = map;
  return {};
}

std::expected<void, std::string> SecureStorage::change(const std::function<void(Json&)>& edit) const {
  std::lock_guard file_lock(change_lock());
  // Reads the file rather than the cache, so keys written meanwhile by other store objects survive
  // this edit.
  auto loaded = load_file(state_->path);
  if (!loaded) return std::unexpected(loaded.error());
  Json map = *loaded ? std::move(**loaded) : Json::object();
  // edit runs while change_lock is held, so it must not call a changing method of any store, since
  // std::mutex is not recursive.
  edit(map);
  if (auto written = write_file(state_->path, map); !written) return written;
  std::lock_guard lock(state_->mutex);
  // The cache is updated only after a successful write; on failure both the file and the cache
  // keep their old contents.
  state_->cache = std::move(map);
  return {};
}

std::expected<std::optional<std::string>, std::string> SecureStorage::get_string(std::string_view key) const {
  // Logs the key, the number of keys, the key names and the value's length, but never the value
  // itself.
  logging::print_line(fmt::format("🔍 get_string: キー '{}' を取得中...", key));
  auto map = read_store();
  if (!map) return std::unexpected(map.error());
  logging::print_line(fmt::format("🔍 ストアに含まれるキー数: {}", map->size()));
  logging::print_line(fmt::format("🔍 ストアのキー一覧: {}", key_list(*map)));
  auto it = map->find(key);
  if (it == map->end()) {
    logging::print_line(fmt::format("❌ キー '{}' が見つかりません", key));
    return std::optional<std::string>{};
  }
  logging::print_line(fmt::format("✅ キー '{}' が見つかりました", key));
  // A value of another JSON kind is reported as absent, not as an error.
  if (!it->is_string()) {
    logging::print_line("⚠️ 値が文字列ではありません");
    return std::optional<std::string>{};
  }
  auto value = it->get<std::string>();
  logging::print_line(fmt::format("✅ 値の長さ: {}", value.size()));
  return std::optional<std::string>{std::move(value)};
}

std::expected<void, std::string> SecureStorage::set_string(std::string_view key, std::string_view value) const {
  // Overwrites any existing value at the key, whatever its kind.
  auto changed = change([&](Json& map) { map[std::string(key)] = std::string(value); });
  if (!changed) return changed;
  logging::print_line(fmt::format("💾 保存成功: {} (長さ: {})", key, value.size()));
  return {};
}

std::expected<void, std::string> SecureStorage::remove_key(std::string_view key) const {
  // Removing a key that is not present still rewrites the file and succeeds.
  return change([&](Json& map) { map.erase(std::string(key)); });
}

// Every key is erased inside one change, so the file is read and written only once.
std::expected<void, std::string> SecureStorage::remove_keys(std::initializer_list<std::string_view> keys) const {
  return change([&](Json& map) {
    for (auto key : keys) map.erase(std::string(key));
  });
}

std::expected<void, std::string> SecureStorage::remove_keys(std::span<const token_keys::Key> keys) const {
  return change([&](Json& map) {
    for (auto key : keys) map.erase(std::string(token_keys::name(key)));
  });
}

std::expected<void, std::string> SecureStorage::save_json(std::string_view key, const Json& value) const {
  auto changed = change([&](Json& map) { map[std::string(key)] = value; });
  if (!changed) return changed;
  logging::print_line(fmt::format("💾 JSON保存成功: {}", key));
  return {};
}

std::expected<void, std::string> SecureStorage::save_user_profile(const UserProfile& profile) const {
  // Goes through save_json, so it takes the same lock and makes the same single atomic write.
  return save_json(kProfileKey, Json(profile));
}

std::expected<std::optional<UserProfile>, std::string> SecureStorage::load_user_profile() const {
  auto map = read_store();
  if (!map) return std::unexpected(map.error());
  auto it = map->find(kProfileKey);
  if (it == map->end()) return std::optional<UserProfile>{};
  // A present but unreadable profile is an error that names the key, while a missing profile gives
  // none.
  auto profile = read_user_profile(*it);
  if (!profile) {
    return std::unexpected(fmt::format("JSONデシリアライズに失敗しました ({}): {}", kProfileKey, profile.error()));
  }
  return std::optional<UserProfile>{std::move(*profile)};
}

std::expected<void, std::string> SecureStorage::save_token_info(std::string_view prefix, const TokenInfo& info) const {
  logging::print_line(fmt::format("💾 トークン情報を保存中: prefix={}", prefix));
  // Writes the whole set in one change under keys of the form prefix_name, so prefix p gives
  // p_access_token, p_expires_at and so on.
  auto changed = change([&](Json& map) {
    map[prefixed(prefix, "access_token")] = info.access_token;
    logging::print_line("  ✅ アクセストークン保存完了");
    // Without a refresh token the key is left alone, so a refresh token saved earlier under the
    // same prefix stays in the file.
    if (info.refresh_token) {
      map[prefixed(prefix, "refresh_token")] = *info.refresh_token;
      logging::print_line("  ✅ リフレッシュトークン保存完了");
    }
    // Log lines inside edit run before the write, so they appear even when the write then fails.
    auto expires_at = format_expires_at(info.expires_at);
    map[prefixed(prefix, "expires_at")] = expires_at;
    logging::print_line(fmt::format("  ✅ 有効期限保存完了: {}", expires_at));
    map[prefixed(prefix, "token_type")] = info.token_type;
    map[prefixed(prefix, "scope")] = info.scope;
    logging::print_line("  ✅ トークンタイプとスコープ保存完了");
  });
  if (!changed) return changed;
  logging::print_line("🎉 トークン情報の保存が完了しました");
  return {};
}

std::expected<std::optional<TokenInfo>, std::string> SecureStorage::load_token_info(std::string_view prefix) const {
  auto map = read_store();
  if (!map) return std::unexpected(map.error());
  // Points into this call's copy of the map, so the pointer is valid only while map lives.
  auto text_of = [&](std::string_view name) -> const Json* {
    auto it = map->find(prefixed(prefix, name));
    return it == map->end() ? nullptr : &*it;
  };
  const Json* access = text_of("access_token");
  // No access token means no token set, whereas a missing expiry is an error.
  if (access == nullptr) return std::optional<TokenInfo>{};
  if (!access->is_string()) return std::unexpected(std::string("アクセストークンが文字列ではありません"));
  TokenInfo info;
  info.access_token = access->get<std::string>();
  // A refresh token of the wrong kind is dropped without failing the load.
  if (const Json* refresh = text_of("refresh_token"); refresh != nullptr && refresh->is_string()) {
    info.refresh_token = refresh->get<std::string>();
  }
  const Json* expires = text_of("expires_at");
  if (expires == nullptr) return std::unexpected(std::string("トークンの有効期限が見つかりません"));
  if (!expires->is_string()) return std::unexpected(std::string("有効期限が文字列ではありません"));
  auto when = parse_rfc3339(expires->get<std::string>());
  if (!when) return std::unexpected(fmt::format("有効期限の解析に失敗しました: {}", when.error()));
  info.expires_at = *when;
  const Json* type = text_of("token_type");
  // A missing or mistyped type or scope falls back to a fixed default instead of failing the load.
  info.token_type = type != nullptr && type->is_string() ? type->get<std::string>() : "Bearer";
  const Json* scope = text_of("scope");
  info.scope = scope != nullptr && scope->is_string() ? scope->get<std::string>() : "openid email profile";
  return std::optional<TokenInfo>{std::move(info)};
}

std::expected<void, std::string> SecureStorage::clear_token_info(std::string_view prefix) const {
  auto changed = change([&](Json& map) {
    // Erases each name in token_keys::kTokenSetFields under the prefix, all in one write; names
    // that are absent are simply skipped by erase.
    for (auto name : token_keys::kTokenSetFields) {
      map.erase(prefixed(prefix, name));
    }
  });
  if (!changed) return changed;
  logging::print_line(fmt::format("🗑️ トークンをクリアしました: {}", prefix));
  return {};
}

}  // namespace veltrin_lib::shared::secure_storage
