/*
 * Checks the embedded web assets and the server that answers page requests from them. The build's
 * output folder is read from disk and compared file by file with the compiled-in table, which must
 * also hold a SHA-256 hash for each script. A small Brotli table built in a fixture drives the
 * route fallbacks: exact path, then .html, then /index.html, then the entry page, with one debug
 * log line for each miss. Separate tests pin the extension-to-MIME mapping, percent-decoding and
 * the error for undecodable data.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "support/log_capture.hpp"

namespace {
namespace fs = std::filesystem;
using veltrin_lib::shared::logging::Level;
using veltrin_lib::shell::AssetEntry;
using veltrin_lib::shell::embedded_assets;
using veltrin_lib::shell::EmbeddedAssetTable;
namespace shell = veltrin_lib::shell;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below the folder, keyed as the table keys them ("/index.html").
std::map<std::string, std::string> files_below(const fs::path& root) {
  // Keys are "/" plus the path relative to root with forward slashes, so root/_app/version.json
  // becomes "/_app/version.json".
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files["/" + fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
  }
  return files;
}

std::string script_hash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // A SHA-256 digest is 32 bytes, and 4 * ((32 + 2) / 3) = 44 base64 characters; with the
  // 8-character "'sha256-" prefix and the closing quote that makes the 53 checked below.
  std::string base64(4 * ((length + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length));
  return "'sha256-" + base64 + "'";
}

TEST(EmbeddedAssets, HoldEveryFileOfTheWebBuildWithItsExactBytes) {
  // An empty folder would leave the count check and the loop with nothing to test, hence the
  // ASSERT.
  auto files = files_below(WEB_OUTPUT_DIR);
  ASSERT_FALSE(files.empty());
  const auto& table = embedded_assets();
  // Equal counts, with every file found under its own path, leave no room for table entries beyond
  // the folder's files.
  EXPECT_EQ(table.entries().size(), files.size());
  for (const auto& [path, bytes] : files) {
    const AssetEntry* entry = table.find(path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->path, path);
    auto decoded = shell::decode_asset(*entry);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, bytes) << path;
  }
}

TEST(EmbeddedAssets, HoldOneHashPerScriptOverTheDecodedBytes) {
  const auto& table = embedded_assets();
  std::size_t scripts = 0;
  // Only paths ending in .js count as scripts here.
  for (const auto& entry : table.entries()) scripts += entry.path.ends_with(".js") ? 1 : 0;
  ASSERT_EQ(table.script_hashes().size(), scripts);
  for (const auto& hash : table.script_hashes()) {
    const AssetEntry* entry = table.find(hash.path);
    ASSERT_NE(entry, nullptr) << hash.path;
    auto decoded = shell::decode_asset(*entry);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(hash.hash, script_hash(*decoded)) << hash.path;
    EXPECT_EQ(hash.hash.size(), 53u);
  }
  // No inline script hashes are expected, only hashes of served files.
  EXPECT_TRUE(table.inline_script_hashes().empty());
}

TEST(EmbeddedAssets, AreSortedAndUniqueSoLookupIsExact) {
  const auto& entries = embedded_assets().entries();
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; }));
  EXPECT_EQ(std::adjacent_find(entries.begin(), entries.end(),
                               [](const AssetEntry& a, const AssetEntry& b) { return a.path == b.path; }),
            entries.end());
  // Lookup is exact: a difference in case or suffix misses instead of matching a near name.
  EXPECT_EQ(embedded_assets().find("/Index.html"), nullptr);
  EXPECT_EQ(embedded_assets().find("/index.htm"), nullptr);
}

TEST(MimeTypes, FollowTheExtension) {
  // The type follows the last extension of the file name, case-insensitively; a dotted folder name
  // with a bare file, or no extension at all, gives application/octet-stream.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/_app/immutable/entry/start.D13jfo-h.js", "text/javascript"},
      {"/x.mjs", "text/javascript"},
      {"/_app/immutable/assets/0.CvTeAON2.css", "text/css"},
      {"/_app/version.json", "application/json"},
      {"/icon.png", "image/png"},
      {"/ICON.PNG", "image/png"},
      {"/assets/avatar.svg", "image/svg+xml"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/font.woff2", "font/woff2"},
      {"/robots.txt", "text/plain"},
      {"/LICENSE", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(shell::mime_type_for(path), type) << path;
}

// A small table of our own for the fallback rules.
class Fallbacks : public ::testing::Test {
 protected:
  // Builds four entries in memory: each body is Brotli-compressed at quality 11, kept with its
  // decoded size, sorted by path, then viewed through AssetEntry spans.
  void SetUp() override {
    for (const auto& [path, body] :
         std::vector<std::pair<std::string, std::string>>{{"/about.html", "about"},
                                                          {"/docs/index.html", "docs"},
                                                          {"/index.html", "entry"},
                                                          {"/_app/version.json", "{\"version\":\"1\"}"}}) {
      // The maximum compressed size is an upper bound; the buffer is trimmed to the size the
      // encoder reports.
      std::string compressed(BrotliEncoderMaxCompressedSize(body.size()), '\0');
      std::size_t size = compressed.size();
      ASSERT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                        reinterpret_cast<const uint8_t*>(body.data()), &size,
                                        reinterpret_cast<uint8_t*>(compressed.data())));
      compressed.resize(size);
      storage_.push_back({path, compressed, body.size()});
    }
    // Sorting must happen before the spans are taken: moving the strings afterwards could leave
    // the spans pointing at stale bytes.
    std::sort(storage_.begin(), storage_.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    for (const auto& s : storage_) {
      entries_.push_back(
          AssetEntry{s.path, {reinterpret_cast<const unsigned char*>(s.data.data()), s.data.size()}, s.decoded});
    }
    // The table gets no script hashes; the optionals let the table and the server be built only
    // after the entries exist.
    table_.emplace(entries_, std::span<const veltrin_lib::shell::ScriptHash>{});
    server_.emplace(*table_);
  }

  shell::AssetServer& server() { return *server_; }

  // Owns the compressed bytes that each AssetEntry views, plus the decoded length that entry
  // records.
  struct Stored {
    std::string path;
    std::string data;
    std::size_t decoded;
  };
  std::vector<Stored> storage_;
  std::vector<AssetEntry> entries_;
  std::optional<EmbeddedAssetTable> table_;
  std::optional<shell::AssetServer> server_;
};

// "/history" misses as is, then as /history.html and /history/index.html, and finally lands on
// index.html, which logs three debug lines.
TEST_F(Fallbacks, RouteGetsTheEntryPageAfterThreeLoggedFallbacks) {
  test_support::LogCapture capture("debug");
  auto served = server().serve("/history");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, "entry");
  EXPECT_EQ(served->mime_type, "text/html");
  EXPECT_EQ(capture.messages(Level::Debug), (std::vector<std::string>{
                                                "Asset `/history` not found; fallback to /history.html",
                                                "Asset `/history` not found; fallback to /history/index.html",
                                                "Asset `/history` not found; fallback to index.html",
                                            }));
  // The full captured line carries the DEBUG level and the veltrin_lib::shell target ahead of the
  // message.
  EXPECT_TRUE(capture.contains("DEBUG veltrin_lib::shell: Asset `/history` not found"));
}

TEST_F(Fallbacks, EachFallbackStopsAtTheFirstEntryFound) {
  struct Case {
    std::string_view request;
    std::string_view body;
    std::size_t debug_lines;
  };
  // debug_lines counts the fallbacks tried before a hit: an exact path logs none, "/about" one
  // (.html), "/docs" two (.html, then /index.html).
  const Case cases[] = {
      {"/_app/version.json", "{\"version\":\"1\"}", 0},
      {"/about", "about", 1},
      {"/docs", "docs", 2},
      {"/index.html", "entry", 0},
      {"/", "entry", 2},
      {"/%61bout", "about", 1},  // percent-escapes are decoded first
  };
  for (const auto& c : cases) {
    test_support::LogCapture capture("debug");
    auto served = server().serve(c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->body, c.body) << c.request;
    EXPECT_EQ(capture.messages(Level::Debug).size(), c.debug_lines) << c.request;
  }
}

TEST(PercentDecoding, DecodesEscapesOrLeavesAMalformedPathAsItCame) {
  // Escapes are decoded only when every % starts two hex digits; otherwise the path comes back
  // unchanged, so in "/%41%" the valid %41 stays encoded too. Decoding is a single pass ("/%2541"
  // gives "/%41"), + stays +, and decoded slashes, dots and NUL are kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"/history", "/history"},
      {"/%61bout", "/about"},
      {"/a%2Fb%2fc", "/a/b/c"},
      {"/a+b", "/a+b"},
      {"/%2E%2E/x", "/../x"},
      {"/%00", std::string("/\0", 2)},
      {"/%C3%A9", "/é"},
      {"/%FF", "/\xff"},
      {"/%25", "/%"},
      {"/%2541", "/%41"},
      {"/%", "/%"},
      {"/%4", "/%4"},
      {"/%41%", "/%41%"},
      {"/%41%4", "/%41%4"},
      {"/%zz%41", "/%zz%41"},
      {"/%4g", "/%4g"},
      {"%41", "A"},
  };
  for (const auto& [path, decoded] : cases) EXPECT_EQ(shell::percent_decode(path), decoded) << path;
}

TEST_F(Fallbacks, LinesShowThePathAsRequested) {
  test_support::LogCapture capture("debug");
  ASSERT_TRUE(server().serve("/a%0Ab"));
  // The line shows the raw request, so the escaped newline stays as %0A and does not split the log
  // line.
  EXPECT_EQ(capture.messages(Level::Debug).front(), "Asset `/a%0Ab` not found; fallback to /a%0Ab.html");
}

TEST_F(Fallbacks, EachEntryIsDecodedOnceAndEveryRequestStillTakesItsFallbacks) {
  auto first = server().serve("/docs");
  ASSERT_TRUE(first);
  for (int i = 0; i < 3; ++i) {
    test_support::LogCapture capture("debug");
    auto again = server().serve("/docs");
    ASSERT_TRUE(again);
    // Equal data pointers show that the decoded body is cached and shared, while the two debug
    // lines on each call show that the fallback search still runs.
    EXPECT_EQ(again->body.data(), first->body.data());
    EXPECT_EQ(again->body, "docs");
    EXPECT_EQ(again->mime_type, "text/html");
    EXPECT_EQ(capture.messages(Level::Debug).size(), 2u);
  }
  // The entry page reached through another route shares the same decoded bytes.
  EXPECT_EQ(server().serve("/history")->body.data(), server().serve("/index.html")->body.data());
}

TEST_F(Fallbacks, LinesAreDebugOnly) {
  // With capture at info level, the fallback lines leave no trace at all.
  test_support::LogCapture capture("info");
  ASSERT_TRUE(server().serve("/category"));
  EXPECT_TRUE(capture.lines().empty());
}

TEST(Decoding, RefusesDataThatIsNotOneBrotliStreamOfTheRecordedSize) {
  static const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x12};
  // The entry claims 10 decoded bytes, but these four bytes must fail to decode to that.
  AssetEntry entry{"/x.js", garbage, 10};
  auto decoded = shell::decode_asset(entry);
  ASSERT_FALSE(decoded);
  // The message names only the path, not the data or the decoder's reason.
  EXPECT_EQ(decoded.error(), "asset `/x.js` could not be decompressed");
}

}  // namespace
