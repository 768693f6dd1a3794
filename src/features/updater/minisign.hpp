#pragma once
// Verification of minisign signatures (Ed25519; "ED" signs the BLAKE2b-512 hash of the data,
// the legacy "Ed" the data itself). Keys and signatures arrive as the base64 of their files.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace veltrin_lib::features::updater::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Key ids as minisign prints them: the 8 bytes as one little-endian number in upper-case hex.
std::string key_id_text(const KeyId& id);

// `base64_text`: base64 of a public-key file ("untrusted comment: …" line, then the key line).
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_text);
// `base64_text`: base64 of a signature file (untrusted comment, signature, trusted comment,
// global signature).
std::expected<Signature, std::string> parse_signature(std::string_view base64_text);

// Checks the signature over exactly `data`, then the trusted comment's global signature.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data);
// Both parses and the check in one.
std::expected<void, std::string> verify(std::string_view public_key_base64, std::string_view signature_base64,
                                        std::string_view data);

}  // namespace veltrin_lib::features::updater::minisign
