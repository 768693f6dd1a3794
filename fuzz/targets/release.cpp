// The update endpoint's answer, and the version it names.
#include "features/updater/release.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace updater = veltrin_lib::features::updater;
  auto text = fuzz_support::text_of(data, size);
  // Only a release that parses is probed further: its download for one platform key, and its
  // version compared with a fixed current version.
  if (auto release = updater::Release::parse(text)) {
    (void)release->download_for("linux-x86_64");
    auto current = updater::Version::parse("0.1.0");
    if (current) (void)updater::compare(release->version, *current);
  }
  // The same text is also tried as a bare version and compared with itself.
  if (auto version = updater::Version::parse(text)) (void)updater::compare(*version, *version);
  (void)updater::is_rfc3339(text);
  return 0;
}
