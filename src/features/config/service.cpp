/*
 * Reads and writes the user's settings as a JSON file in a settings folder under the platform's
 * application-support directory. user_config_path finds or creates that folder. load_user_config
 * reads the file, checks it is UTF-8, parses it strictly and fills a UserConfig. save_user_config
 * serialises with a two-space indent and writes the file through write_atomically. Failures are
 * AppError values of kind Config or Storage, which user_message turns into page text;
 * storage_error turns filesystem codes into fixed texts.
 */
#include "features/config/service.hpp"

#include <array>

#include <fmt/format.h>

#include "shared/debug_form.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"
#include "shared/platform_paths.hpp"
#include "shared/private_files.hpp"

namespace veltrin_lib::features::config {
using shared::json_records::writer::write_members;
namespace strict_json = shared::strict_json;
using shared::Json;

void to_json(Json& j, const UserConfig& config) { write_members(j, config); }

// Each field is bound to its member of config, so read_fields fills config in place. A missing or
// mistyped member fails the whole read with the reader's text.
std::expected<UserConfig, std::string> read_user_config_members(const strict_json::MemberList& members) {
  UserConfig config;
  const std::array<strict_json::Field, 5> fields = {{
      {"user_id", true, strict_json::into_text(config.user_id)},
      {"user_name", true, strict_json::into_text(config.user_name)},
      {"turso_database_url", true, strict_json::into_text(config.turso_database_url)},
      {"turso_auth_token", true, strict_json::into_text(config.turso_auth_token)},
      {"auto_sync", true, strict_json::into_bool(config.auto_sync)},
  }};
  if (auto read = strict_json::read_fields(members, fields); !read) return std::unexpected(read.error());
  return config;
}

std::expected<UserConfig, std::string> read_user_config(const Json& value) {
  // Non-objects are refused here, with the struct name in the message.
  if (!value.is_object()) return std::unexpected(strict_json::not_a_struct(value, "UserConfig"));
  return read_user_config_members(strict_json::members_of(value));
}

std::string debug_form(const UserConfig& config) {
  // Only the token goes through secret_mask; the other strings are shown with debug_form::text.
  return fmt::format(
      "UserConfig {{ user_id: {}, user_name: {}, turso_database_url: {}, turso_auth_token: {}, auto_sync: {} }}",
      shared::debug_form::text(config.user_id), shared::debug_form::text(config.user_name),
      shared::debug_form::text(config.turso_database_url), strict_json::secret_mask(config.turso_auth_token),
      config.auto_sync);
}

std::string user_message(const AppError& error) {
  switch (error.kind) {
    case AppError::Kind::Config: return fmt::format("設定エラー: {}。システム管理者に連絡してください。", error.detail);
    case AppError::Kind::Storage: return fmt::format("ストレージエラー: {}", error.detail);
  }
  // Reached only when kind holds a value outside both enumerators, for example one cast from an
  // integer; the detail is then returned bare.
  return error.detail;
}

}  // namespace veltrin_lib::features::config

namespace veltrin_lib::features::config::service {
namespace fs = std::filesystem;
namespace strict_json = shared::strict_json;
namespace logging = shared::logging;
using shared::Json;

namespace {

constexpr const char* kTarget = "veltrin_lib::features::config::service";

AppError storage_error(const std::error_code& error) {
  // A missing file and the two permission codes get fixed texts; any other code carries the OS
  // text.
  if (error == std::errc::no_such_file_or_directory) return {AppError::Kind::Storage, "ファイルが見つかりません"};
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return {AppError::Kind::Storage, "ファイルへのアクセス権限がありません"};
  }
  return {AppError::Kind::Storage, fmt::format("ファイル操作エラー: {}", shared::private_files::os_error_text(error))};
}

AppError json_error(std::string_view message) {
  return {AppError::Kind::Config, fmt::format("JSON パース エラー: {}", message)};
}

// The settings as a log line may show them: the token replaced by its mask.
Json masked(Json value) {
  // A token that is absent or not a string is left as it is.
  if (auto it = value.find("turso_auth_token"); it != value.end() && it->is_string()) {
    *it = strict_json::secret_mask(it->get_ref<const std::string&>());
  }
  return value;
}

// The file's text for a log line; only its length when the token cannot be found in it.
std::string masked_file_text(const std::string& text) {
  // Text that does not parse to an object falls through to the length-only mask below.
  Json value = shared::parse_bounded(text, nullptr, false);
  if (value.is_object()) {
    if (auto it = value.find("turso_auth_token"); it != value.end() && it->is_string()) {
      return shared::dump_pretty(masked(std::move(value)));
    }
  }
  return strict_json::secret_mask(text);
}

}  // namespace

std::expected<fs::path, AppError> user_config_path() {
  auto base = shared::platform::app_support_dir();
  // A missing application-support directory is a Config error, not a Storage one.
  if (!base) return std::unexpected(AppError{AppError::Kind::Config, "設定ディレクトリが見つかりません"});
  auto folder = *base / kSettingsFolder;
  // The folder is ensured on every lookup, so load_user_config also fails when the folder cannot
  // be created.
  if (auto error = shared::private_files::ensure_private_dir(folder)) return std::unexpected(storage_error(error));
  return folder / kFileName;
}

std::expected<std::optional<UserConfig>, AppError> load_user_config() {
  auto path = user_config_path();
  if (!path) return std::unexpected(path.error());
  logging::info(kTarget, "load_user_config: 設定ファイルパス = {}", shared::debug_form::text(path->string()));
  std::error_code ec;
  auto status = fs::status(*path, ec);
  // status sets ec as well when the path does not exist. not_found must therefore be tested before
  // ec, or a first run with no file would become a Storage error.
  if (status.type() == fs::file_type::not_found) {
    logging::info(kTarget, "load_user_config: 設定ファイルが存在しません");
    return std::optional<UserConfig>{};
  }
  if (ec) return std::unexpected(storage_error(ec));
  auto text = shared::private_files::read_file(*path);
  if (!text) return std::unexpected(storage_error(text.error()));
  // Invalid UTF-8 is refused as a Storage error with a fixed detail, before any parsing.
  if (!strict_json::is_valid_utf8(*text)) {
    return std::unexpected(AppError{AppError::Kind::Storage, "ファイル操作エラー: stream did not contain valid UTF-8"});
  }
  logging::info(kTarget, "load_user_config: 設定ファイル読み込み成功");
  // Checked first so that masked_file_text's extra parse runs only when the debug line will
  // actually be written.
  if (logging::enabled(kTarget, logging::Level::Debug)) {
    logging::debug(kTarget, "load_user_config: 設定内容 = {}", masked_file_text(*text));
  }
  auto parsed = strict_json::parse(*text);
  if (!parsed) return std::unexpected(json_error(parsed.error()));
  // parse yields members only for a top-level object; any other value is reported through
  // not_a_struct. Both paths end as Config errors through json_error.
  auto config = parsed->members ? read_user_config_members(*parsed->members)
                                : std::unexpected(strict_json::not_a_struct(parsed->value, "UserConfig"));
  if (!config) return std::unexpected(json_error(config.error()));
  logging::info(kTarget, "load_user_config: 設定パース成功 - user_id='{}', user_name='{}'", config->user_id,
                config->user_name);
  return std::optional<UserConfig>{std::move(*config)};
}

std::expected<void, AppError> save_user_config(const UserConfig& config) {
  auto path = user_config_path();
  if (!path) return std::unexpected(path.error());
  logging::info(kTarget, "save_user_config: 設定ファイルパス = {}", shared::debug_form::text(path->string()));
  logging::info(kTarget, "save_user_config: user_id='{}', user_name='{}'", config.user_id, config.user_name);
  std::string text;
  try {
    // Serialising happens before anything is written, so a throwing conversion leaves the existing
    // file untouched.
    text = Json(config).dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected(json_error(e.what()));
  }
  if (logging::enabled(kTarget, logging::Level::Debug)) {
    logging::debug(kTarget, "save_user_config: 保存する内容 = {}", shared::dump_pretty(masked(Json(config))));
  }
  // A write failure maps to the same Storage texts that reading uses.
  if (auto error = shared::private_files::write_atomically(*path, text)) return std::unexpected(storage_error(error));
  logging::info(kTarget, "save_user_config: ファイル書き込み成功");
  return {};
}

}  // namespace veltrin_lib::features::config::service
