// A downloaded release archive, installed over a scratch file.
#include "features/updater/install.hpp"
#include "support.hpp"

namespace {
std::filesystem::path target;
}

// Runs once, so the target persists across inputs and each install runs over whatever the previous
// input left there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target = fuzz_support::scratch_dir() / "quorvel-log";
  fuzz_support::write_file(target, "old");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)veltrin_lib::features::updater::install_archive(fuzz_support::text_of(data, size), target,
                                                        std::uint64_t{1} << 20);
  return 0;
}
