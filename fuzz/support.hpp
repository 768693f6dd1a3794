#pragma once
// What the harnesses share: quiet logging that still formats every line, a private scratch folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fuzz_support {

// Every level enabled, every line dropped: the forms a line carries are still built.
void quiet_logging();

// A folder of this process's own, made on first use under $TMPDIR (or /tmp).
const std::filesystem::path& scratch_dir();

// Replaces a file's bytes (no atomic rename: the harness is the only reader).
void write_file(const std::filesystem::path& path, std::string_view bytes);

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz_support
