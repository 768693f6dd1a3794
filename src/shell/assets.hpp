#pragma once
// Serving the embedded page: lookup with the single-page fallbacks, the content type of a path,
// and Brotli decoding on every request (nothing is cached).
#include <expected>
#include <string>
#include <string_view>

#include "app_context.hpp"

namespace veltrin_lib::shell {

inline constexpr std::string_view kShellLogTarget = "veltrin_lib::shell";

// The content type for a file name's extension; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

// The entry's bytes, decompressed.
std::expected<std::string, std::string> decode_asset(const app_context::AssetEntry& entry);

// The first entry among: the path, the path + ".html", the path + "/index.html", "index.html".
// Each fallback taken is logged at debug level with `requested`, the path as it came. Null only
// when the table has no index.html.
const app_context::AssetEntry* resolve_asset(const app_context::EmbeddedAssetTable& table,
                                             std::string_view path, std::string_view requested);

struct ServedAsset {
  std::string mime_type;
  std::string body;
};
// The request path as it came ("/history"); percent-escapes are decoded first.
std::expected<ServedAsset, std::string> serve_asset(const app_context::EmbeddedAssetTable& table,
                                                    std::string_view request_path);

}  // namespace veltrin_lib::shell
