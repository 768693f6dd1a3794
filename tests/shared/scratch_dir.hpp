/*
 * ScratchDir owns one temporary folder, made unique by mkdtemp and removed with its contents in
 * the destructor. It can also point XDG_DATA_HOME at the folder, and the destructor unsets that
 * variable again. The free functions read and write whole files as raw bytes and read permission
 * bits, which the storage tests compare exactly.
 */
#pragma once
// A fresh folder per test, removed afterwards; optionally the application-support folder too.
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "shared/environment.hpp"

namespace test_support {

// Copying is deleted, so only one object removes the folder.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the trailing six X's in place, which is why the writable pattern.data() is
    // passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrin-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    // XDG_DATA_HOME is unset only if use_as_app_support claimed it.
    if (app_support_) veltrin_lib::shared::environment::unset("XDG_DATA_HOME");
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Joins a relative name onto the scratch folder, for example dir / "store.json".
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

  // Makes this folder the application-support folder while it lives.
  void use_as_app_support() {
    veltrin_lib::shared::environment::set("XDG_DATA_HOME", path_.string());
    app_support_ = true;
  }

 private:
  std::filesystem::path path_;
  bool app_support_ = false;
};

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Binary mode returns the bytes exactly. A file that cannot be opened yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Permission bits of a file or folder.
inline unsigned mode_of(const std::filesystem::path& p) {
  // st starts zeroed, so a failed stat makes the function return 0.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Masking with 0777 keeps only the read, write and execute bits for owner, group and others.
  return st.st_mode & 0777;
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  // trunc replaces any earlier content, so the file holds exactly the given bytes.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace test_support
