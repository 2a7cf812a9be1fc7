/*
 * Checks the atomic file replacement and byte reading helpers in a scratch folder. Replacing must
 * leave exactly the new bytes with mode 0600, make a missing parent folder, and on failure keep
 * the old content with no temporary file beside it. ReadFileBytes must report ENOENT for a missing
 * file, fail on a folder and return NUL and CR bytes unchanged. The entries helper lists the
 * folder so any leftover temporary file shows up in a comparison.
 */
#include "platform/file_store.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace lanshu::platform {
namespace {

using lanshu::testing::readFile;
using lanshu::testing::ScratchDir;
using lanshu::testing::writeFile;

// Lists a folder's names without "." and "..". A folder that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir returns names in no set order, so sorting lets tests compare against a fixed vector.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileAtomically, ReplacesWholeWithModeAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const std::string path = dir / "qmsoft.ini";
  writeFile(path, "old");
  // The file starts at 0644, so finding 0600 afterwards proves the helper sets the mode itself
  // rather than keeping the old file's.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(ReplaceFileAtomically(path, "[GAME]\r\nlist=3|\r\n").isOk());
  EXPECT_EQ(readFile(path), "[GAME]\r\nlist=3|\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and sticky
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"qmsoft.ini"});
  // A missing folder is made.
  ASSERT_TRUE(ReplaceFileAtomically(dir / "sub/qmsoft.ini", "x").isOk());
  EXPECT_EQ(readFile(dir / "sub/qmsoft.ini"), "x");
}

TEST(ReplaceFileAtomically, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  const std::string path = dir / "qmsoft.ini";
  writeFile(path, "[GAME]\r\nlist=3|\r\n");
  // The disk "fills up" after 64 bytes: the write of the new content fails half-way.
  rlimit old{};
  // The old limit is saved and put back straight after the call, so later tests are not capped at
  // 64 bytes.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. While the signal
  // is ignored, the write fails instead.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 4096 bytes is far over the 64-byte limit, so the write stops partway.
  const Status s = ReplaceFileAtomically(path, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(s.isOk());
  EXPECT_EQ(readFile(path), "[GAME]\r\nlist=3|\r\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"qmsoft.ini"});

  // A folder that cannot hold the file (a plain file stands in its way).
  writeFile(dir / "blocker", "");
  EXPECT_FALSE(ReplaceFileAtomically(dir / "blocker/qmsoft.ini", "x").isOk());
}

TEST(ReadFileBytes, TellsMissingFromUnreadable) {
  ScratchDir dir;
  EXPECT_EQ(ReadFileBytes(dir / "missing").error().code, ENOENT);
  EXPECT_FALSE(ReadFileBytes(dir.path()).isOk());  // a folder cannot be read as a file
  writeFile(dir / "f", std::string("a\0b\r\n", 5));
  EXPECT_EQ(*ReadFileBytes(dir / "f"), std::string("a\0b\r\n", 5));
}

}  // namespace
}  // namespace lanshu::platform
