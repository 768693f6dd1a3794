// A path the web view asks the embedded page for.
#include "shell/assets.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace shell = veltrin_lib::shell;
  auto path = fuzz_support::text_of(data, size);
  (void)shell::mime_type_for(path);
  // One server for the whole run, as in the application: decoded entries are kept.
  static shell::AssetServer server(veltrin_lib::shell::embedded_assets());
  (void)server.serve(path);
  return 0;
}
