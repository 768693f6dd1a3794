#pragma once
// Serving the embedded page: lookup with the single-page fallbacks, the content type of a path,
// and Brotli decoding once per entry (the decoded bytes are kept for the server's life).
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_spec.hpp"

namespace veltrin_lib::shell {

inline constexpr std::string_view kShellLogTarget = "veltrin_lib::shell";

// The content type for a file name's extension; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

// The entry's bytes, decompressed.
std::expected<std::string, std::string> decode_asset(const AssetEntry& entry);

// The request path with its percent-escapes decoded; a malformed escape leaves it as it came.
std::string percent_decode(std::string_view text);

// The first entry among: the path, the path + ".html", the path + "/index.html", "index.html".
// Each fallback taken is logged at debug level with `requested`, the path as it came. Null only
// when the table has no index.html.
const AssetEntry* resolve_asset(const EmbeddedAssetTable& table, std::string_view path, std::string_view requested);

// Both views stay valid as long as the server that returned them.
struct ServedAsset {
  std::string_view mime_type;
  std::string_view body;
};

// Answers the page's requests from one table. Each entry is decompressed on its first request
// only; any thread may call serve.
class AssetServer {
 public:
  explicit AssetServer(const EmbeddedAssetTable& table);
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  // The request path as it came ("/history"); percent-escapes are decoded first.
  std::expected<ServedAsset, std::string> serve(std::string_view request_path);

 private:
  const EmbeddedAssetTable& table_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<const std::string>> decoded_;  // by entry index; null until asked
};

}  // namespace veltrin_lib::shell
