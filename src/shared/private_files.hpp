#pragma once
// Files that hold tokens or settings: owner-only folders and files, replaced atomically so that a
// reader or a crash never meets a half-written file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace veltrin_lib::shared::private_files {

// Creates the folder with its missing parents; a folder created here gets mode 0700.
std::error_code ensure_private_dir(const std::filesystem::path& dir);

// The whole file as bytes.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& file);

// Writes a temporary file (0600) in the same folder, flushes it to disk and renames it over the
// target. On failure the target is untouched and the temporary file is removed.
std::error_code write_atomically(const std::filesystem::path& file, std::string_view bytes);

// "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& error);

}  // namespace veltrin_lib::shared::private_files
