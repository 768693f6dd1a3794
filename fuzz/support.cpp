/*
 * Gives the harnesses a logger that builds every line at every level but discards the output, a
 * scratch folder made once per process, and a file writer; each helper aborts the process on
 * failure instead of letting the harness run on without its folder or file.
 */
#include "support.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/logging.hpp"

namespace fuzz_support {

void quiet_logging() {
  namespace logging = veltrin_lib::shared::logging;
  logging::testing::redirect(
      logging::Settings{*logging::parse_filter("trace"), false}, [](std::string_view) {}, [](std::string_view) {});
}

const std::filesystem::path& scratch_dir() {
  // A function-local static, so the folder is made on the first call only and shared by later
  // ones.
  static const std::filesystem::path dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/veltrin-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  // Empty bytes skip the write and leave an empty file.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  std::fclose(file);
}

}  // namespace fuzz_support
