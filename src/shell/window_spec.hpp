#pragma once
// What the shell is given to run: the one window, the embedded page, the icon and the
// permissions of the page's shell calls. Plain data; the application fills it in at start-up.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrin_lib::shell {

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

// The table compiled into the executable from the web build (tools/embed_assets.mjs).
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

  bool allows(std::string_view group, std::string_view command, std::string_view window, bool local_origin) const;
  std::size_t command_count() const;
};

// Everything the shell runs one application with.
struct WindowSpec {
  std::string product_name;
  // The version as text ("0.1.23") and its numbers, for the automation session.
  std::string version;
  std::uint64_t version_major = 0;
  std::uint64_t version_minor = 0;
  std::uint64_t version_patch = 0;
  WindowConfig window;
  const EmbeddedAssetTable* assets = nullptr;
  Icon icon;
  PermissionTable permissions;
};

}  // namespace veltrin_lib::shell
