// The signed-in user's profile from JSON text.
#include "shared/user_profile.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto profile = veltrin_lib::shared::read_user_profile_text(fuzz_support::text_of(data, size));
  if (profile) {
    veltrin_lib::shared::Json back = *profile;
    (void)back.dump();
  }
  return 0;
}
