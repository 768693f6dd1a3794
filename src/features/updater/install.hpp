#pragma once
// Installing a verified release archive: a gzip-compressed tar that holds exactly one regular
// file, the new executable, which replaces the target file atomically.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrin_lib::features::updater {

// The executable of this process, resolved through /proc/self/exe.
std::expected<std::filesystem::path, std::string> running_executable();

// Writes the archive's one file to a temporary file beside `target` (mode 0755, synced) and
// renames it over `target`. Refuses links, directories, more than one entry, absolute paths,
// ".." components and files larger than `max_bytes`; on any failure `target` is left untouched.
std::expected<void, std::string> install_archive(std::string_view archive, const std::filesystem::path& target,
                                                 std::uint64_t max_bytes);

}  // namespace veltrin_lib::features::updater
