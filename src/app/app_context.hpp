#pragma once
// The fixed description of the application: identity, the one window, the embedded page, the
// permissions of the page's shell calls and the update settings. Built once at start-up; the
// shell is given its part as plain data (window_spec).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.hpp"
#include "shared/product.hpp"
#include "shell/window_spec.hpp"

namespace veltrin_lib::app_context {

inline constexpr std::string_view kProductName = "クオヴェルログ";
inline constexpr std::string_view kVersion = shared::product::kVersion;
inline constexpr std::string_view kIdentifier = shared::product::kIdentifier;
inline constexpr std::string_view kPackageName = "quorvel-log";

// A semantic version: major.minor.patch with optional pre-release and build parts.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  std::string to_string() const;
};
std::expected<Version, std::string> parse_version(std::string_view text);

struct Identity {
  std::string product_name;
  Version version;
  std::string version_text;
  std::string identifier;
  std::string package_name;
};

// Every command the shell's groups know, granted or not (the dialog group is known, never granted).
std::vector<shell::PermissionGroup> permission_catalogue();
// The identifiers of the catalogue: "<group>:allow-<command>", "<group>:deny-<command>" and
// "<group>:default" for each group.
std::vector<std::string> permission_identifiers();

struct UpdaterSettings {
  bool active = true;
  bool dialog = true;
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  std::string windows_install_mode = "passive";
};
// The build-time update settings (endpoint template and public key).
UpdaterSettings updater_settings();
// The same as the `plugins.updater` JSON section.
shared::Json updater_settings_json(const UpdaterSettings& settings);

// Part of the application's described configuration, kept although nothing reads it at run time.
struct BuildSettings {
  std::string frontend_dist = "../build";
  std::string dev_url = "http://localhost:1420";
  std::vector<std::string> icons{"icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  std::string macos_minimum_system_version = "10.13";
  std::string ios_minimum_system_version = "14.0";
};

struct Context {
  Identity identity;
  shell::WindowConfig window;
  const shell::EmbeddedAssetTable* assets = nullptr;
  shell::Icon icon;
  shell::PermissionTable permissions;
  std::vector<std::string> permission_catalogue;
  shared::Json plugins;  // {"updater": {...}}
  UpdaterSettings updater;
  BuildSettings build;
};

// Fails only when the stored version text does not parse.
std::expected<Context, std::string> build_app_context();

// What the shell needs of the context to run the window.
shell::WindowSpec window_spec(const Context& context);

}  // namespace veltrin_lib::app_context
