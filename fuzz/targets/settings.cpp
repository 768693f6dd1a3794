// The user's settings file (config.json), read from disk the way the application reads it.
#include <cstdlib>

#include "features/config/service.hpp"
#include "shared/environment.hpp"
#include "support.hpp"

namespace {
// Set once in LLVMFuzzerInitialize, then overwritten with each input before that input is loaded.
std::filesystem::path config_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logging();
  auto data_home = fuzz_support::scratch_dir() / "data";
  // XDG_DATA_HOME is pointed into the scratch directory before the configuration path is asked
  // for.
  veltrin_lib::shared::environment::set("XDG_DATA_HOME", data_home.string());
  auto path = veltrin_lib::features::config::service::user_config_path();
  // Without a path there is nowhere to write the inputs, so the run stops at start-up.
  if (!path) std::abort();
  config_file = *path;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::write_file(config_file, fuzz_support::text_of(data, size));
  auto config = veltrin_lib::features::config::service::load_user_config();
  // Only a configuration that loaded and is present gets formatted: both the outer result and the
  // inner value must hold.
  if (config && *config) (void)veltrin_lib::features::config::debug_form(**config);
  return 0;
}
