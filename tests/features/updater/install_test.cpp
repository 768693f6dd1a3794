/*
 * Tests install_archive, which unpacks a gzip tar holding one regular file and puts it in place of
 * a target executable, and also tests running_executable. The success cases check three things:
 * the target is swapped for a new file rather than rewritten in place, it ends with mode 0755, and
 * no temporary file remains. Refused archives and an unwritable folder must leave the old target
 * and its folder exactly as they were. Archives come from make_archive, from executable_archive,
 * or from a fixture made by the tar tool.
 */
#include "features/updater/install.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "updater_test_support.hpp"

namespace updater = veltrin_lib::features::updater;
using updater_test::ArchiveEntry;
using updater_test::make_archive;
using Type = ArchiveEntry::Type;

namespace {

// Size cap for install_archive: 1 << 20 is 1048576 bytes, far above any payload here, so only the
// refusal test, which passes 1024, reaches the limit.
constexpr std::uint64_t kCap = 1 << 20;

TEST(InstallArchive, ReplacesTheTargetAtomically) {
  updater_test::TempDir dir;
  auto target = dir.path() / "quorvel-log";
  updater_test::write_file(target, "old executable");
  ::chmod(target.c_str(), 0700);
  // A second name for the old file: an in-place rewrite would change what it shows.
  std::filesystem::create_hard_link(target, dir.path() / "old-link");

  auto installed = updater::install_archive(updater_test::executable_archive("new executable"), target, kCap);
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(updater_test::read_file(target), "new executable");
  EXPECT_EQ(updater_test::read_file(dir.path() / "old-link"), "old executable");
  // The 0700 set before the install is not carried over: the new file must have exactly 0755,
  // masked with 07777 to its permission and special bits.
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  auto names = dir.names();
  // Sorted because the order of a directory listing is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old-link", "quorvel-log"}));  // no temporary file left
}

TEST(InstallArchive, InstallsTheArchiveMadeByTar) {
  updater_test::TempDir dir;
  auto target = dir.path() / "app";
  auto installed =
      updater::install_archive(updater_test::read_file(updater_test::fixture("release.tar.gz")), target, kCap);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(updater_test::read_file(target), "#!/bin/sh\necho \"quorvel-log 0.1.24\"\n");
}

TEST(InstallArchive, RefusesUnsafeOrUnexpectedArchivesAndKeepsTheTarget) {
  struct Case {
    const char* name;
    std::string archive;
    std::string error;
  };
  // 4096 bytes against the cap of 1024 passed below, so the size check fires and its message
  // quotes the cap.
  std::string big(4096, 'x');
  std::vector<Case> cases = {
      {"parent folder", make_archive({{"../x", "evil"}}), "leaves its folder"},
      {"parent inside", make_archive({{"bin/../../x", "evil"}}), "leaves its folder"},
      {"absolute path", make_archive({{"/usr/bin/x", "evil"}}), "has an absolute path"},
      {"symlink", make_archive({{"quorvel-log", Type::Symlink, "/etc/passwd"}}), "is a link"},
      {"hardlink", make_archive({{"quorvel-log", Type::Hardlink, "other"}}), "is a link"},
      {"directory", make_archive({{"bin/", Type::Directory}}), "is not a regular file"},
      {"two entries", make_archive({{"quorvel-log", "new"}, {"extra", "more"}}), "more than one entry"},
      {"file then link", make_archive({{"quorvel-log", "new"}, {"l", Type::Symlink, "/"}}), "more than one entry"},
      {"too large", make_archive({{"quorvel-log", big}}), "larger than 1024 bytes"},
      {"empty archive", make_archive({}), "the archive is empty"},
      {"not an archive", "plain bytes, neither gzip nor tar", "could not read the archive"},
      {"truncated",
       [] {
         auto a = make_archive({{"quorvel-log", std::string(20000, 'y')}});
         // Halving the archive cuts the stream short, so reading it must fail rather than yield a
         // partial entry.
         return a.substr(0, a.size() / 2);
       }(),
       "could not read the archive"},
  };
  for (const auto& c : cases) {
    updater_test::TempDir dir;
    auto target = dir.path() / "quorvel-log";
    updater_test::write_file(target, "old executable");
    auto installed = updater::install_archive(c.archive, target, 1024);
    // Stops at the first case that installs anyway, naming it.
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
    EXPECT_EQ(updater_test::read_file(target), "old executable") << c.name;
    // A refusal must not leave a temporary file beside the target.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"quorvel-log"}) << c.name;
  }
}

TEST(InstallArchive, ReportsAFolderItCannotWriteTo) {
  auto installed = updater::install_archive(updater_test::executable_archive("new"),
                                            "/nonexistent-folder-for-tests/quorvel-log", kCap);
  ASSERT_FALSE(installed);
  // The message names the target's folder, which shows the temporary file is created beside the
  // target.
  EXPECT_NE(installed.error().find("could not create a temporary file in /nonexistent-folder-for-tests"),
            std::string::npos)
      << installed.error();
}

TEST(RunningExecutable, IsThisTestProgram) {
  auto exe = updater::running_executable();
  ASSERT_TRUE(exe) << exe.error();
  // Holds only when run as the test binary of that name.
  EXPECT_EQ(exe->filename(), "test_features_updater");
}

}  // namespace
