/*
 * Verifies minisign signatures with libsodium. Key and signature files arrive base64-wrapped. Each
 * one is decoded and split into lines, and its payload line is decoded again and cut at fixed
 * offsets into algorithm tag, key id, and key or signature bytes. verify then checks the key ids,
 * then the signature over the data or its BLAKE2b-512 digest, and last the global signature over
 * the signature bytes plus the trusted comment.
 */
#include "features/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace veltrin_lib::features::updater::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // A function-local static, so sodium_init runs once; its result 1 (already initialised) also
  // counts as ready, because only negative values mean failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Standard alphabet with padding; nothing may follow the encoded text.
std::optional<std::string> decode_base64(std::string_view text) {
  // Empty input fails here, so an empty payload line is reported as invalid base64.
  if (text.empty()) return std::nullopt;
  // Three bytes per four characters plus 3 spare: a 56-character key line gets a 45-byte buffer,
  // cut to the 42 decoded bytes below.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a key or signature file; one final line break (LF or CRLF) is allowed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The loop ends once nothing is left, so "a\nb\n" yields two lines, while "a\n\nb" or "a\nb\n\n"
  // yields three.
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    // Only one '\r' right before the break is dropped, so CRLF files split the same way as LF
    // ones.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<unsigned char, N>& target, std::string_view bytes) {
  // Copies exactly N bytes; every caller passes a slice whose total length was checked first.
  std::memcpy(target.data(), bytes.data(), N);
}

bool ed25519_ok(const std::array<unsigned char, 64>& signature, std::string_view message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

}  // namespace

// Walks the id back to front, so bytes 01 02 … 08 print as "0807060504030201".
std::string key_id_text(const KeyId& id) {
  std::string text;
  for (auto it = id.rbegin(); it != id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_text) {
  auto fail = [](std::string_view why) { return std::unexpected(fmt::format("invalid public key: {}", why)); };
  auto file = decode_base64(base64_text);
  if (!file) return fail("not valid base64");
  auto lines = split_lines(*file);
  if (lines.size() != 2) return fail("expected a comment line and a key line");
  if (!lines[0].starts_with(kUntrustedPrefix)) return fail("the first line is not an untrusted comment");
  auto raw = decode_base64(lines[1]);
  if (!raw) return fail("the key line is not valid base64");
  // 42 bytes: a 2-byte tag, an 8-byte key id at offset 2 and a 32-byte Ed25519 key at offset 10.
  if (raw->size() != 42) return fail("the key has the wrong length");
  if (raw->substr(0, 2) != "Ed") return fail("unsupported signature algorithm");
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view base64_text) {
  auto fail = [](std::string_view why) { return std::unexpected(fmt::format("invalid signature: {}", why)); };
  auto file = decode_base64(base64_text);
  if (!file) return fail("not valid base64");
  auto lines = split_lines(*file);
  if (lines.size() != 4) return fail("expected four lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) return fail("the first line is not an untrusted comment");
  auto raw = decode_base64(lines[1]);
  if (!raw) return fail("the signature line is not valid base64");
  // 74 bytes: a 2-byte tag, an 8-byte key id and a 64-byte signature at offset 10.
  if (raw->size() != 74) return fail("the signature has the wrong length");
  Signature signature;
  auto algorithm = raw->substr(0, 2);
  // Only these two tags pass: "ED" sets prehashed, and "Ed" leaves it false.
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return fail("unsupported signature algorithm");
  }
  copy_into(signature.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(signature.signature, std::string_view(*raw).substr(10, 64));
  if (!lines[2].starts_with(kTrustedPrefix)) return fail("the third line is not a trusted comment");
  // Only the text after the prefix is kept; verify appends exactly this text to the signature
  // bytes, so any change to it breaks the global check.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global) return fail("the global signature is not valid base64");
  if (global->size() != 64) return fail("the global signature has the wrong length");
  copy_into(signature.global_signature, *global);
  return signature;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library could not be initialised"));
  // Key ids are compared before any cryptography, so a signature made with another key is reported
  // with both ids instead of as a plain mismatch.
  if (signature.key_id != key.key_id) {
    return std::unexpected(fmt::format("the signature was made with key {} but the public key is {}",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  std::string_view message = data;
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    // message now views the local digest, which lives until verify returns.
    message = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  if (!ed25519_ok(signature.signature, message, key)) {
    return std::unexpected(std::string("the signature does not match the data and the public key"));
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment, so neither
  // can be swapped on its own.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_comment += signature.trusted_comment;
  if (!ed25519_ok(signature.global_signature, signed_comment, key)) {
    return std::unexpected(std::string("the trusted comment's signature is invalid"));
  }
  return {};
}

std::expected<void, std::string> verify(std::string_view public_key_base64, std::string_view signature_base64,
                                        std::string_view data) {
  auto key = parse_public_key(public_key_base64);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(signature_base64);
  if (!signature) return std::unexpected(signature.error());
  return verify(*key, *signature, data);
}

}  // namespace veltrin_lib::features::updater::minisign
