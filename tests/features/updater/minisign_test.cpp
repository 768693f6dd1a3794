/*
 * Tests minisign parsing and verify, both with keys made by TestKey and with files written by the
 * minisign tool. A signature or public key reaches verify as base64 of the whole text file. verify
 * decodes it and splits it into lines: an untrusted comment, the signature line, the trusted
 * comment, and the global signature over the signature and trusted comment. Prehashed and legacy
 * signatures must both verify. Each malformed or mismatching input must fail with a message
 * containing a given phrase, and most such inputs are built by replace_line swapping one line of a
 * good file.
 */
#include "features/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "features/updater/settings.hpp"
#include "updater_test_support.hpp"

namespace minisign = veltrin_lib::features::updater::minisign;
using updater_test::base64;
using updater_test::SignOptions;
using updater_test::TestKey;

namespace {

// Payload signed and verified throughout; any change to it must break verification.
const std::string kData = "release archive bytes\n";

TEST(Minisign, AcceptsPrehashedAndLegacySignatures) {
  auto key = TestKey::generate();
  // Default options must yield prehashed signatures and legacy() must yield non-prehashed ones,
  // which parse_signature reports back.
  for (bool prehashed : {true, false}) {
    auto options = prehashed ? SignOptions() : SignOptions().legacy();
    auto parsed = minisign::parse_signature(key.signature(kData, options));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->prehashed, prehashed);
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1714521600\tfile:release.tar.gz");
    auto verified = minisign::verify(key.public_key_setting(), key.signature(kData, options), kData);
    EXPECT_TRUE(verified) << verified.error();
  }
}

TEST(Minisign, AcceptsFilesMadeByTheMinisignTool) {
  auto data = updater_test::read_file(updater_test::fixture("release.tar.gz"));
  auto key = base64(updater_test::read_file(updater_test::fixture("minisign.pub")));
  // 152 base64 characters encode 112 to 114 bytes, so a key fixture of another size stops the test
  // here.
  ASSERT_EQ(key.size(), 152u);
  for (const char* sig_file : {"release.tar.gz.minisig", "release.tar.gz.legacy.minisig"}) {
    auto signature = base64(updater_test::read_file(updater_test::fixture(sig_file)));
    auto verified = minisign::verify(key, signature, data);
    EXPECT_TRUE(verified) << sig_file << ": " << verified.error();
    auto tampered = data;
    // Flipping the lowest bit of one middle byte must be enough to fail both the prehashed and the
    // legacy signature.
    tampered[tampered.size() / 2] ^= 0x01;
    EXPECT_FALSE(minisign::verify(key, signature, tampered)) << sig_file;
  }
}

TEST(Minisign, ReportsKeyIdsAsMinisignPrintsThem) {
  auto key = minisign::parse_public_key(base64(updater_test::read_file(updater_test::fixture("minisign.pub"))));
  ASSERT_TRUE(key) << key.error();
  auto pub_file = updater_test::read_file(updater_test::fixture("minisign.pub"));
  // The id text is looked up in the comment line the tool wrote, so key_id_text must format the 8
  // id bytes exactly as that line does.
  EXPECT_NE(pub_file.find("minisign public key " + minisign::key_id_text(key->key_id)), std::string::npos);
}

// Splits on '\n', replaces one line and joins again with '\n' after every line; text after the
// last newline is dropped, and an index past the end throws std::out_of_range from at().
std::string replace_line(const std::string& file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(file.substr(start, end - start));
  }
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, RefusesWhatDoesNotMatch) {
  auto key = TestKey::generate();
  auto other = TestKey::generate();
  auto file = key.signature_file(kData, SignOptions());
  // The same id with its first byte inverted, used for the key id mismatch case.
  std::array<unsigned char, 8> wrong_id = key.key_id;
  wrong_id[0] ^= 0xff;
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::string error;
  };
  std::vector<Case> cases = {
      {"tampered byte", key.signature(kData), "release archive bytes!", "the signature does not match"},
      {"another key with the same id",
       [&] {
         // Another key given this key's id, so the id check passes and only the cryptographic
         // check can refuse it.
         TestKey impostor = other;
         impostor.key_id = key.key_id;
         return impostor.signature(kData);
       }(),
       kData, "the signature does not match"},
      {"key id mismatch", key.signature(kData, SignOptions().with_key_id(wrong_id)), kData,
       "the signature was made with key"},
      {"edited trusted comment",
       key.signature(kData, SignOptions().showing_comment("timestamp:1714521600\tfile:other")), kData,
       "the trusted comment's signature is invalid"},
      {"legacy edited trusted comment", key.signature(kData, SignOptions().legacy().showing_comment("edited")), kData,
       "the trusted comment's signature is invalid"},
      {"prehashed flag flipped",
       [&] {
         // A legacy signature presented as prehashed.
         auto legacy = key.signature_file(kData, SignOptions().legacy());
         // The second line of the file is the base64 signature line: algorithm tag, key id and
         // signature bytes.
         auto raw_line = legacy.substr(legacy.find('\n') + 1);
         raw_line = raw_line.substr(0, raw_line.find('\n'));
         // 80 bytes leaves room for the 74 decoded bytes: 2 of tag, 8 of id and 64 of signature.
         std::string raw(80, '\0');
         std::size_t len = 0;
         sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), raw_line.data(), raw_line.size(),
                           nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
         raw.resize(len);
         // The second tag byte turns the legacy tag Ed into the prehashed tag ED, so verify hashes
         // the data first and the signature no longer matches.
         raw[1] = 'D';
         return base64(replace_line(legacy, 1, base64(raw)));
       }(),
       kData, "the signature does not match"},
      {"garbage base64", "not*base64", kData, "invalid signature: not valid base64"},
      {"empty", "", kData, "invalid signature: not valid base64"},
      {"raw file instead of base64", file, kData, "invalid signature: not valid base64"},
      {"three lines", base64(file.substr(0, file.rfind('\n', file.size() - 2) + 1)), kData,
       "invalid signature: expected four lines"},
      {"no trusted comment prefix", base64(replace_line(file, 2, "comment: x")), kData,
       "invalid signature: the third line is not a trusted comment"},
      {"no untrusted comment", base64(replace_line(file, 0, "hello")), kData,
       "invalid signature: the first line is not an untrusted comment"},
      {"short signature", base64(replace_line(file, 1, base64("ED12345678"))), kData,
       "invalid signature: the signature has the wrong length"},
      {"unknown algorithm", base64(replace_line(file, 1, base64("XX" + std::string(72, 'a')))), kData,
       "invalid signature: unsupported signature algorithm"},
      {"bad global signature encoding", base64(replace_line(file, 3, "%%%")), kData,
       "invalid signature: the global signature is not valid base64"},
      {"extra line", base64(file + "more\n"), kData, "invalid signature: expected four lines"},
  };
  for (const auto& c : cases) {
    auto verified = minisign::verify(key.public_key_setting(), c.signature, c.data);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_NE(verified.error().find(c.error), std::string::npos) << c.name << ": " << verified.error();
  }
}

TEST(Minisign, RefusesMalformedPublicKeys) {
  auto key = TestKey::generate();
  auto good = key.public_key_setting();
  struct Case {
    std::string text;
    std::string error;
  };
  // A public key line decodes to 42 bytes: Ed, an 8-byte id and a 32-byte key. ED with 40 bytes
  // therefore fails on the algorithm, and Ed with 41 bytes fails on the length. Dropping three
  // whole base64 groups from a good key keeps the outer text decodable but cuts off the end of the
  // key line.
  std::vector<Case> cases = {
      {"", "invalid public key: not valid base64"},
      {"@@@@", "invalid public key: not valid base64"},
      {good.substr(0, good.size() - 12), "invalid public key: the key line is not valid base64"},
      {base64("untrusted comment: x\n"), "invalid public key: expected a comment line and a key line"},
      {base64("comment: x\n" + base64("Ed" + std::string(40, 'k')) + "\n"),
       "invalid public key: the first line is not an untrusted comment"},
      {base64("untrusted comment: x\n" + base64("ED" + std::string(40, 'k')) + "\n"),
       "invalid public key: unsupported signature algorithm"},
      {base64("untrusted comment: x\n" + base64("Ed" + std::string(41, 'k')) + "\n"),
       "invalid public key: the key has the wrong length"},
  };
  for (const auto& c : cases) {
    auto parsed = minisign::parse_public_key(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().find(c.error), std::string::npos) << c.text << ": " << parsed.error();
  }
}

TEST(Minisign, PlaceholderKeyParsesButNothingVerifiesAgainstIt) {
  auto placeholder = std::string(veltrin_lib::features::updater::kPlaceholderPublicKey);
  // Parsing succeeds, so the placeholder is a well-formed key.
  auto parsed = minisign::parse_public_key(placeholder);
  ASSERT_TRUE(parsed) << parsed.error();
  // Whoever signs with the placeholder's key id still fails: the key admits no signature.
  auto signer = TestKey::generate();
  // Reusing the placeholder's id gets past the key id check, so the refusal comes from the
  // signature check itself.
  signer.key_id = parsed->key_id;
  auto verified = minisign::verify(placeholder, signer.signature(kData), kData);
  ASSERT_FALSE(verified);
  EXPECT_NE(verified.error().find("does not match"), std::string::npos) << verified.error();
}

}  // namespace
