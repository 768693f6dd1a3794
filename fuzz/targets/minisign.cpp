// A public key and a signature as the update endpoint and the build provide them (base64 of the
// files); the first byte picks which, the rest is the text.
#include "features/updater/minisign.hpp"
#include "features/updater/settings.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace minisign = veltrin_lib::features::updater::minisign;
  if (size == 0) return 0;
  auto text = fuzz_support::text_of(data + 1, size - 1);
  if (data[0] & 1) {
    if (auto key = minisign::parse_public_key(text)) (void)minisign::key_id_text(key->key_id);
  } else {
    (void)minisign::verify(veltrin_lib::features::updater::kPlaceholderPublicKey, text, "data");
  }
  return 0;
}
