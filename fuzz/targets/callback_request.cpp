// Raw bytes a browser (or anything on the machine) sends to the sign-in callback server.
#include "features/oauth/signin/server.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)veltrin_lib::features::oauth::testing::answer_raw_request(fuzz_support::text_of(data, size));
  return 0;
}
