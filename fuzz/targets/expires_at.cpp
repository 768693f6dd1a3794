// A stored expiry date.
#include "shared/secure_storage.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace storage = veltrin_lib::shared::secure_storage;
  (void)storage::parse_rfc3339(fuzz_support::text_of(data, size));
  return 0;
}
