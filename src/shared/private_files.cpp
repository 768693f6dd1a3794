/*
 * Reads whole files and replaces files by writing a temporary file, syncing it and renaming it
 * over the target, using raw POSIX descriptors held by an owning Fd that closes on every exit
 * path. ensure_private_dir creates missing parents with default modes and only the last folder
 * with 0700. Errors come back as std::error_code values built from errno, and os_error_text turns
 * one into message text.
 */
#include "shared/private_files.hpp"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace veltrin_lib::shared::private_files {
namespace fs = std::filesystem;
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Owns one descriptor. close() can be called early to check its result, and it sets fd_ to -1 so
// the destructor does not close the descriptor a second time.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Loops because write may accept fewer bytes than asked for. EINTR retries, and any other error
// stops the loop, leaving the bytes already written in the file.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The process id plus a per-process counter keeps names distinct across processes and threads. For
// example, the first call for store.json in process 4711 gives .store.json.4711.0.tmp.
fs::path temporary_name(const fs::path& file) {
  static std::atomic<unsigned long> counter{0};
  return file.parent_path() / fmt::format(".{}.{}.{}.tmp", file.filename().string(), ::getpid(), counter.fetch_add(1));
}

}  // namespace

std::error_code ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  // Parents get default permissions, and only the last folder is made by mkdir with 0700. A folder
  // that already exists keeps its mode.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return ec;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    auto error = last_error();
    // Another creator may make the folder between the check and mkdir, so EEXIST counts as success
    // when the path is a directory.
    if (errno == EEXIST && fs::is_directory(dir, ec)) return {};
    return error;
  }
  return {};
}

std::expected<std::string, std::error_code> read_file(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::error_code write_atomically(const fs::path& file, std::string_view bytes) {
  auto temp = temporary_name(file);
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return last_error();
  auto fail = [&](std::error_code error) {
    fd.close();
    ::unlink(temp.c_str());
    return error;
  };
  if (auto error = write_all(fd.get(), bytes)) return fail(error);
  // Syncing before the rename ensures the new name never points at data that has not reached the
  // disk.
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (fd.close() != 0) return fail(last_error());
  // rename replaces the target in one step only within one filesystem, which is why the temporary
  // file sits in the target's folder.
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(last_error());
  // The rename itself reaches the disk with the folder.
  Fd folder(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure to open or sync the folder is not reported, because the file is already in place.
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

std::string os_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace veltrin_lib::shared::private_files
