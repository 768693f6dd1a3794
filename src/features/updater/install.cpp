/*
 * Replaces an executable from an in-memory gzip tar that must hold exactly one regular file.
 * install_archive checks the entry's name, kind and declared size, then streams its data into a
 * temporary file in the target's folder while counting bytes against the limit. Only after
 * confirming that no second entry follows does it make the file executable, sync it and rename it
 * over the target. TemporaryFile owns the descriptor and unlinks the file on every early return,
 * so a failed install leaves the target untouched.
 */
#include "features/updater/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace veltrin_lib::features::updater {

namespace fs = std::filesystem;

namespace {

// Turns an errno value into the system's message text.
std::string errno_text(int error) { return std::system_category().message(error); }

// A file beside the target that is removed again unless it was renamed into place.
class TemporaryFile {
 public:
  static std::expected<TemporaryFile, std::string> create_beside(const fs::path& target) {
    // A bare target name such as "app" uses the current folder, keeping the temporary file on the
    // same filesystem so the rename can replace the target in one step.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // For a target dir/app the pattern is dir/.app.update-XXXXXX; mkostemp rewrites the six X
    // characters in place, so pattern becomes the real file name kept in path_.
    std::string pattern = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
      return std::unexpected(
          fmt::format("could not create a temporary file in {}: {}", folder.string(), errno_text(errno)));
    }
    return TemporaryFile(fd, std::move(pattern));
  }

  // The moved-from object gets fd -1 and placed_ true, so its destructor neither closes nor
  // unlinks the file the new owner now holds.
  TemporaryFile(TemporaryFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), placed_(other.placed_) {
    other.placed_ = true;
  }
  // Only move construction is allowed, which is all that returning from create_beside needs.
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    // Runs after any failed write, and after a place that failed before or at the rename.
    if (!placed_) ::unlink(path_.c_str());
  }

  std::expected<void, std::string> write(const char* data, std::size_t size) {
    // Short writes are continued from where they stopped, and calls interrupted by a signal are
    // retried.
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(fmt::format("could not write the new executable: {}", errno_text(errno)));
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }

  // Mode 0755, contents on disk, then the atomic rename over `target`.
  std::expected<void, std::string> place(const fs::path& target) {
    if (::fchmod(fd_, 0755) != 0) {
      return std::unexpected(fmt::format("could not set the new executable's mode: {}", errno_text(errno)));
    }
    if (::fsync(fd_) != 0) {
      return std::unexpected(fmt::format("could not sync the new executable: {}", errno_text(errno)));
    }
    // fd_ is cleared before close, so the destructor never closes the descriptor a second time,
    // even when close fails.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
      return std::unexpected(fmt::format("could not close the new executable: {}", errno_text(errno)));
    }
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return std::unexpected(fmt::format("could not replace {}: {}", target.string(), errno_text(errno)));
    }
    // Set immediately after the rename, because path_ no longer names a temporary file and must
    // not be unlinked.
    placed_ = true;
    // Make the rename itself durable; the new file is in place whatever this returns.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Errors opening or syncing the folder are ignored, since the replacement has already
    // happened.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }

 private:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  bool placed_ = false;
};

struct ArchiveCloser {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// archive_error_string can return null, which is replaced by a fixed text.
std::string archive_error(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// Only a plain relative name: no absolute path, no ".." component, no empty name.
std::expected<void, std::string> check_entry(struct archive_entry* entry, std::uint64_t max_bytes) {
  const char* raw_name = archive_entry_pathname(entry);
  std::string_view name = raw_name != nullptr ? raw_name : "";
  if (name.empty()) return std::unexpected(std::string("the archive holds an entry without a name"));
  if (name.front() == '/') return std::unexpected(fmt::format("the archive entry {} has an absolute path", name));
  // Checks each slash-separated component: "a/../b" and "../b" are rejected at "..", while "a/b"
  // and "a..b" pass.
  for (std::string_view rest = name;;) {
    auto slash = rest.find('/');
    if (rest.substr(0, slash) == "..") {
      return std::unexpected(fmt::format("the archive entry {} leaves its folder", name));
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Hard links and symbolic links are both refused, whatever their target.
  if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
      archive_entry_filetype(entry) == AE_IFLNK) {
    return std::unexpected(fmt::format("the archive entry {} is a link", name));
  }
  if (archive_entry_filetype(entry) != AE_IFREG) {
    return std::unexpected(fmt::format("the archive entry {} is not a regular file", name));
  }
  // The declared size is checked only when the header sets one; the streamed byte count in
  // install_archive enforces the limit in every case.
  if (archive_entry_size_is_set(entry) != 0 && static_cast<std::uint64_t>(archive_entry_size(entry)) > max_bytes) {
    return std::unexpected(fmt::format("the archive entry {} is larger than {} bytes", name, max_bytes));
  }
  return {};
}

}  // namespace

// Reads the /proc/self/exe link; when the file has been unlinked, the kernel appends " (deleted)",
// and there is then no path left to replace.
std::expected<fs::path, std::string> running_executable() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("could not find the running executable: {}", ec.message()));
  if (path.string().ends_with(" (deleted)")) {
    return std::unexpected(std::string("the running executable was removed from its folder"));
  }
  return path;
}

std::expected<void, std::string> install_archive(std::string_view archive, const fs::path& target,
                                                 std::uint64_t max_bytes) {
  std::unique_ptr<struct archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) return std::unexpected(std::string("could not open the archive reader"));
  struct archive* a = reader.get();
  // Only the gzip filter and the tar format are enabled, so an archive in any other compression or
  // format fails to read.
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_memory(a, archive.data(), archive.size()) != ARCHIVE_OK) {
    return std::unexpected(fmt::format("could not read the archive: {}", archive_error(a)));
  }
  struct archive_entry* entry = nullptr;
  int status = archive_read_next_header(a, &entry);
  // An archive without entries is an error, not a no-op.
  if (status == ARCHIVE_EOF) return std::unexpected(std::string("the archive is empty"));
  if (status != ARCHIVE_OK) return std::unexpected(fmt::format("could not read the archive: {}", archive_error(a)));
  // The entry is checked before the temporary file exists, so a rejected entry leaves nothing on
  // disk.
  if (auto checked = check_entry(entry, max_bytes); !checked) return checked;

  auto file = TemporaryFile::create_beside(target);
  if (!file) return std::unexpected(file.error());
  std::uint64_t written = 0;
  // 64 KiB stack buffer, refilled on each pass of the loop.
  char buffer[64 * 1024];
  for (;;) {
    la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return std::unexpected(fmt::format("could not read the archive: {}", archive_error(a)));
    written += static_cast<std::uint64_t>(n);
    // With max_bytes 1000 and 600-byte reads, the second read brings written to 1200 and fails
    // before those bytes are written, so the file never receives more than max_bytes.
    if (written > max_bytes) {
      return std::unexpected(fmt::format("the archive entry is larger than {} bytes", max_bytes));
    }
    if (auto w = file->write(buffer, static_cast<std::size_t>(n)); !w) return w;
  }
  // A second header that reads OK means a second entry; only a clean end of archive lets the file
  // be placed.
  status = archive_read_next_header(a, &entry);
  if (status == ARCHIVE_OK) return std::unexpected(std::string("the archive holds more than one entry"));
  if (status != ARCHIVE_EOF) return std::unexpected(fmt::format("could not read the archive: {}", archive_error(a)));
  // Placing is the last step: mode 0755, fsync, close, then the rename over the target.
  return file->place(target);
}

}  // namespace veltrin_lib::features::updater
