/*
 * Builds updater test inputs without any network: libsodium Ed25519 key pairs, minisign-style
 * signature text over arbitrary bytes, gzip tar archives assembled in memory with libarchive,
 * throwaway directories, and an AppHandle implementation that records what it is asked.
 * TestKey::signature wraps signature_file, which signs either the data or its BLAKE2b digest as
 * SignOptions selects, then signs that signature plus the trusted comment as the global signature.
 * public_key_setting yields the matching key in the base64 form the settings hold. SignOptions
 * builders return modified copies, so one default can yield tampered variants.
 */
#pragma once
// Test keys, minisign-format signatures and release archives made on the spot; a fake
// application handle. Nothing here is a real key.
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shared/app_handle.hpp"

namespace updater_test {

// Uses the standard alphabet with padding; sodium_base64_ENCODED_LEN includes room for the NUL
// that sodium_bin2base64 writes. For example, 3 input bytes give a length of 5: four characters
// plus the NUL.
inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Reads the whole file as raw bytes; a path that cannot be opened yields an empty string rather
// than an error.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Resolves against TEST_SOURCE_DIR, which is supplied outside this header, so fixtures are found
// whatever working directory the tests run in.
inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(TEST_SOURCE_DIR) / "tests/features/updater/fixtures" / name;
}

// How a test signature is made; the defaults give a valid prehashed signature.
struct SignOptions {
  // true signs the digest and marks the signature line "ED"; false signs the data itself and marks
  // it "Ed".
  bool prehashed = true;
  // This text is covered by the global signature, so a file that shows different text without
  // re-signing no longer verifies.
  std::string trusted_comment = "timestamp:1714521600\tfile:release.tar.gz";
  // Written into the file instead of the comment that was signed (tampering).
  std::optional<std::string> shown_trusted_comment;
  std::optional<std::array<unsigned char, 8>> key_id;  // another key id in the file

  // Each builder copies *this and changes one field, so calls chain without altering the original,
  // e.g. SignOptions().legacy().showing_comment("x").
  SignOptions legacy() const {
    auto o = *this;
    o.prehashed = false;
    return o;
  }
  SignOptions showing_comment(std::string comment) const {
    auto o = *this;
    o.shown_trusted_comment = std::move(comment);
    return o;
  }
  SignOptions with_key_id(std::array<unsigned char, 8> id) const {
    auto o = *this;
    o.key_id = id;
    return o;
  }
};

// key_id is drawn at random on each generate call, so two generated keys differ in their id as
// well as their key pair.
struct TestKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

  static TestKey generate() {
    // sodium_init must succeed before any other libsodium call and may be called repeatedly; a
    // failure aborts because no test could proceed.
    if (sodium_init() < 0) std::abort();
    TestKey key;
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    randombytes_buf(key.key_id.data(), key.key_id.size());
    return key;
  }

  // Lays out the algorithm tag, the 8-byte key id and then the payload, which is the binary form
  // of a key or signature line before base64. id is auto so any of the 8-byte arrays fits.
  std::string bytes(std::string_view algorithm, const auto& id, std::string_view tail) const {
    std::string out(algorithm);
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    out.append(tail);
    return out;
  }

  // The base64 of the public-key file, as the settings hold it.
  std::string public_key_setting() const {
    // The key line is 2 + 8 + 32 = 42 bytes before encoding; the whole two-line file is then
    // base64-encoded again.
    std::string key_line =
        base64(bytes("Ed", key_id, {reinterpret_cast<const char*>(public_key.data()), public_key.size()}));
    return base64("untrusted comment: minisign public key (test)\n" + key_line + "\n");
  }

  // A detached Ed25519 signature is always crypto_sign_BYTES (64) bytes, so the length
  // out-parameter can be left null.
  std::string sign_raw(std::string_view message) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_key.data());
    return sig;
  }

  // The signature file's text.
  std::string signature_file(std::string_view data, const SignOptions& options) const {
    std::string message(data);
    // Prehashed mode signs the unkeyed 64-byte BLAKE2b digest (crypto_generichash_BYTES_MAX)
    // instead of the data.
    if (options.prehashed) {
      std::string digest(crypto_generichash_BYTES_MAX, '\0');
      crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      message = digest;
    }
    std::string sig = sign_raw(message);
    // The global signature covers the 64-byte signature followed by the comment as signed, not the
    // one shown, which is what lets showing_comment produce a mismatching file.
    std::string global = sign_raw(sig + options.trusted_comment);
    // A key_id override changes only the id written into the file; the signature is still made
    // with this key's secret.
    std::string sig_line = base64(bytes(options.prehashed ? "ED" : "Ed", options.key_id.value_or(key_id), sig));
    // Four newline-terminated lines: untrusted comment, base64 signature line, trusted comment,
    // and base64 global signature.
    return "untrusted comment: signature from minisign secret key\n" + sig_line +
           "\ntrusted comment: " + options.shown_trusted_comment.value_or(options.trusted_comment) + "\n" +
           base64(global) + "\n";
  }

  // What the release object's `signature` holds: the base64 of the signature file.
  std::string signature(std::string_view data, const SignOptions& options = SignOptions()) const {
    return base64(signature_file(data, options));
  }
};

struct ArchiveEntry {
  enum class Type { File, Symlink, Hardlink, Directory };
  std::string name;
  std::string content;
  Type type = Type::File;
  std::string link_target;

  ArchiveEntry(std::string n, std::string c) : name(std::move(n)), content(std::move(c)) {}
  ArchiveEntry(std::string n, Type t, std::string target = "")
      : name(std::move(n)), type(t), link_target(std::move(target)) {}
};

// A gzip-compressed tar (pax) in memory.
inline std::string make_archive(const std::vector<ArchiveEntry>& entries) {
  // Fixed 1 MiB output area; archive_write_open_memory writes the compressed bytes into it and
  // reports their count through used.
  std::vector<char> buffer(1 << 20);
  std::size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // Every entry, including links and directories, gets mode 0755, so a single file entry comes
    // out executable.
    archive_entry_set_perm(entry, 0755);
    switch (e.type) {
      case ArchiveEntry::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link_target.c_str());
        break;
      // A hard link is typed as a regular file with a link target and no size, so no data follows
      // its header.
      case ArchiveEntry::Type::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link_target.c_str());
        break;
      case ArchiveEntry::Type::Directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
    }
    archive_write_header(a, entry);
    // Only regular files carry data, and an empty file writes nothing after its header.
    if (e.type == ArchiveEntry::Type::File && !e.content.empty()) {
      archive_write_data(a, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  // used is read only after close, which flushes the remaining compressed data and the gzip
  // trailer.
  return std::string(buffer.data(), used);
}

// An archive holding a single regular file with mode 0755, named quorvel-log unless another name
// is given.
inline std::string executable_archive(std::string content, std::string name = "quorvel-log") {
  return make_archive({{std::move(name), std::move(content)}});
}

// A fresh folder under the system's temporary folder, removed again at the end.
class TempDir {
 public:
  // Two random_device draws form the folder suffix, so concurrently running tests are unlikely to
  // share a folder.
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("updater-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Lists only the names of direct children, in iteration order, which the filesystem does not
  // specify.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  // trunc discards existing content, and binary mode writes the bytes unchanged on every platform.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// emit and open_url do nothing and succeed, confirm records each title and message and returns the
// answer fixed at construction, and restart only counts.
class FakeApp : public veltrin_lib::shared::AppHandle {
 public:
  explicit FakeApp(std::string version = "0.1.23", bool answer = true)
      : version_(std::move(version)), answer_(answer) {}

  void emit(std::string_view, const veltrin_lib::shared::Json&) override {}
  std::expected<void, std::string> open_url(std::string_view) override { return {}; }
  bool confirm(std::string_view title, std::string_view message) override {
    // The lock lets confirm be called from another thread while a test reads dialogs().
    std::lock_guard lock(mutex_);
    dialogs_.emplace_back(title, message);
    return answer_;
  }
  std::expected<void, std::string> restart() override {
    // The counter is atomic, so restart can run on another thread without taking the mutex.
    ++restarts_;
    return {};
  }
  std::string version() const override { return version_; }

  // Returns a copy taken under the lock, so the caller never sees the vector while it is being
  // appended to.
  std::vector<std::pair<std::string, std::string>> dialogs() const {
    std::lock_guard lock(mutex_);
    return dialogs_;
  }
  int restarts() const { return restarts_.load(); }

 private:
  std::string version_;
  bool answer_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> dialogs_;
  std::atomic<int> restarts_{0};
};

}  // namespace updater_test
