#pragma once
// The fixed description of the application that the window shell is started with: identity,
// the one window, the embedded page, the permissions of the page's shell calls and the update
// settings. Built once at start-up; nothing changes it afterwards.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.hpp"

namespace veltrin_lib::app_context {

inline constexpr std::string_view kProductName = "クオヴェルログ";
inline constexpr std::string_view kVersion = "0.1.23";
inline constexpr std::string_view kIdentifier = "com.tarnwick.quorvel-log";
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

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // an embedded asset, loaded from the application's origin
  std::string title;
  double width = 1920.0;  // logical pixels
  double height = 1080.0;
  Rgba background{249, 250, 251, 255};
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool file_drop = true;
  bool center = false;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
};

// Raw RGBA pixels, rows top to bottom.
struct Icon {
  unsigned width = 0;
  unsigned height = 0;
  std::span<const unsigned char> rgba;
};

// One file of the built page: its path from the web root ("/index.html") and its bytes as one
// Brotli stream.
struct AssetEntry {
  std::string_view path;
  std::span<const unsigned char> data;
  std::size_t decoded_size = 0;
};

// The CSP source expression of one script: "'sha256-" + base64(SHA-256(decoded bytes)) + "'".
struct ScriptHash {
  std::string_view path;
  std::string_view hash;
};

class EmbeddedAssetTable {
 public:
  // `entries` sorted by path (byte order), paths unique.
  EmbeddedAssetTable(std::span<const AssetEntry> entries, std::span<const ScriptHash> script_hashes)
      : entries_(entries), script_hashes_(script_hashes) {}

  // Exact match; "index.html" and "/index.html" name the same entry.
  const AssetEntry* find(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const ScriptHash> script_hashes() const { return script_hashes_; }
  // Hashes of inline scripts per HTML page: none are kept.
  std::span<const ScriptHash> inline_script_hashes() const { return {}; }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const ScriptHash> script_hashes_;
};

// The table compiled into the executable from the web build.
const EmbeddedAssetTable& embedded_assets();
// The default window icon (256 x 256), compiled in with the assets.
Icon embedded_icon();

struct PermissionGroup {
  std::string_view name;
  std::vector<std::string_view> commands;
};

// Which shell commands ("plugin:" + group + "|" + command) the page may call: each granted to
// the listed windows, for pages of the application's own origin only.
struct PermissionTable {
  std::vector<std::string> windows;
  bool local_origin_only = true;
  std::vector<PermissionGroup> granted;
  // The opener's URL scope: prefixes an address must begin with.
  std::vector<std::string_view> opener_scope;

  bool allows(std::string_view group, std::string_view command, std::string_view window,
              bool local_origin) const;
  std::size_t command_count() const;
};

// Every command the shell's groups know, granted or not (the dialog group is known, never granted).
std::vector<PermissionGroup> permission_catalogue();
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

// Carried for the record; no effect at run time.
struct BuildSettings {
  std::string frontend_dist = "../build";
  std::string dev_url = "http://localhost:1420";
  std::vector<std::string> icons{"icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  std::string macos_minimum_system_version = "10.13";
  std::string ios_minimum_system_version = "14.0";
};

struct Context {
  Identity identity;
  WindowConfig window;
  const EmbeddedAssetTable* assets = nullptr;
  Icon icon;
  PermissionTable permissions;
  std::vector<std::string> permission_catalogue;
  shared::Json plugins;  // {"updater": {...}}
  UpdaterSettings updater;
  BuildSettings build;
};

// Fails only when the stored version text does not parse.
std::expected<Context, std::string> build_app_context();

}  // namespace veltrin_lib::app_context
