// A stored expiry date: whatever reads must write back and read as the same instant.
#include <cstdlib>

#include "shared/secure_storage.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace storage = veltrin_lib::shared::secure_storage;
  auto parsed = storage::parse_rfc3339(fuzz_support::text_of(data, size));
  if (!parsed) return 0;
  auto again = storage::parse_rfc3339(storage::format_expires_at(*parsed));
  if (!again || *again != *parsed) std::abort();
  return 0;
}
