// The query of a /callback request, in an otherwise well-formed request.
#include <string>

#include "features/oauth/signin/server.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string request = "GET /callback?";
  request += fuzz_support::text_of(data, size);
  request += " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)veltrin_lib::features::oauth::testing::answer_raw_request(request);
  return 0;
}
