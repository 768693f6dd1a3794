// The token store file: every reader the application applies to it.
#include "shared/secure_storage.hpp"
#include "support.hpp"

namespace {
std::filesystem::path store_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logging();
  // One fixed file, rewritten by every input.
  store_file = fuzz_support::scratch_dir() / "store.json";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace storage = veltrin_lib::shared::secure_storage;
  fuzz_support::write_file(store_file, fuzz_support::text_of(data, size));
  // Opened after the write, for each input, so the three readers below run on this input's bytes.
  auto store = storage::SecureStorage::open_at(store_file);
  (void)store.load_token_info("google");
  (void)store.load_user_profile();
  (void)store.get_string("api_jwt_token");
  return 0;
}
