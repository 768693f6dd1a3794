/*
 * Serves the embedded, Brotli-compressed page assets. A request path is percent-decoded, then
 * resolved against the table with single-page fallbacks. The resolved entry is decompressed on
 * first use into a per-entry slot that AssetServer keeps, so later requests return views of the
 * same bytes. The content type comes from the resolved entry's path, not from the request.
 */
#include "shell/assets.hpp"

#include <array>
#include <memory>
#include <utility>

#include <brotli/decode.h>
#include <fmt/format.h>
#include <boost/url/pct_string_view.hpp>

#include "shared/logging.hpp"

namespace veltrin_lib::shell {
namespace logging = shared::logging;

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"},  {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},       {".avif", "image/avif"},
      {".svg", "image/svg+xml"},     {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".txt", "text/plain"},        {".xml", "application/xml"},
      {".wasm", "application/wasm"}, {".pdf", "application/pdf"},
  }};
  // Only the last path segment's extension counts: for "/a.b/c" the name is "c", which has no dot
  // and so gets the default type.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension;
  // The extension is compared lower-cased with its dot: "Logo.PNG" gives ".png" and so
  // "image/png"; ".htaccess" as a whole name gives ".htaccess", which is unknown.
  for (char c : name.substr(dot)) extension.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> decode_asset(const AssetEntry& entry) {
  // The buffer is sized from the table's recorded decoded size. The decoder reports the bytes it
  // wrote back in size, and anything short of an exact fill counts as failure.
  std::string out(entry.decoded_size, '\0');
  std::size_t size = out.size();
  auto result =
      BrotliDecoderDecompress(entry.data.size(), entry.data.data(), &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.decoded_size) {
    return std::unexpected(fmt::format("asset `{}` could not be decompressed", entry.path));
  }
  return out;
}

const AssetEntry* resolve_asset(const EmbeddedAssetTable& table, std::string_view path, std::string_view requested) {
  if (const auto* entry = table.find(path)) return entry;
  logging::debug(kShellLogTarget, "Asset `{}` not found; fallback to {}.html", requested, requested);
  if (const auto* entry = table.find(fmt::format("{}.html", path))) return entry;
  logging::debug(kShellLogTarget, "Asset `{}` not found; fallback to {}/index.html", requested, requested);
  if (const auto* entry = table.find(fmt::format("{}/index.html", path))) return entry;
  logging::debug(kShellLogTarget, "Asset `{}` not found; fallback to index.html", requested);
  return table.find("index.html");
}

std::string percent_decode(std::string_view text) {
  auto escaped = boost::urls::make_pct_string_view(text);
  return escaped ? escaped->decode() : std::string(text);
}

AssetServer::AssetServer(const EmbeddedAssetTable& table) : table_(table), decoded_(table.entries().size()) {}

std::expected<ServedAsset, std::string> AssetServer::serve(std::string_view request_path) {
  // The log shows the path as requested: still percent-encoded, it cannot break a log line.
  const std::string_view requested = request_path.empty() ? std::string_view("/") : request_path;
  auto path = percent_decode(requested);
  const auto* entry = resolve_asset(table_, path, requested);
  if (entry == nullptr) return std::unexpected(fmt::format("Asset `{}` not found", requested));
  // The entry's offset in the table's contiguous entries is also its slot in decoded_.
  const auto index = static_cast<std::size_t>(entry - table_.entries().data());
  // One lock covers slot lookup, decoding and storing, so two threads asking for the same entry
  // decode it only once; other requests wait while a decode runs.
  std::lock_guard lock(mutex_);
  auto& slot = decoded_[index];
  if (!slot) {
    auto body = decode_asset(*entry);
    // A failed decode leaves the slot empty, so the next request for that entry tries again.
    if (!body) return std::unexpected(body.error());
    slot = std::make_unique<const std::string>(std::move(*body));
  }
  return ServedAsset{mime_type_for(entry->path), *slot};
}

}  // namespace veltrin_lib::shell
