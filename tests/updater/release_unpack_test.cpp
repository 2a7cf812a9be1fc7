// Unpacking a release never writes outside the fresh folder, whatever the archive holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "release_install.h"
#include "support/scratch_dir.h"

namespace lanshu::release {
namespace {
namespace fs = std::filesystem;
using lanshu::testing::ScratchDir;
using lanshu::testing::writeFile;

int sh(const std::string& script) { return std::system(("sh -c '" + script + "' >/dev/null 2>&1").c_str()); }

TEST(ReleaseUnpackTest, EntriesThatLeaveTheFolderAreRefused) {
  ScratchDir dir;
  const std::string d = dir.path();
  fs::create_directories(d + "src/inner");
  writeFile(d + "src/evil", "x");
  fs::create_directories(d + "links");
  fs::create_directory_symlink(d + "outside", d + "links/link");
  fs::create_directories(d + "through/link");
  writeFile(d + "through/link/file", "x");
  ASSERT_EQ(sh("cd " + d + "src/inner && tar -czPf " + d + "dotdot.tar.gz ../evil"), 0);
  ASSERT_EQ(sh("tar -czPf " + d + "absolute.tar.gz " + d + "src/evil"), 0);
  ASSERT_EQ(sh("tar -C " + d + "links -cf " + d + "symlink.tar link && tar -C " + d + "through -rf " + d +
               "symlink.tar link/file"),
            0);
  writeFile(d + "garbage.tar.gz", "not an archive at all");
  struct Case {
    const char* archive;
    const char* says;
  } cases[] = {
      {"dotdot.tar.gz", "unsafe path"},
      {"absolute.tar.gz", "unsafe path"},
      {"symlink.tar", "cannot unpack link/file"},
      {"garbage.tar.gz", "cannot open the release"},
  };
  for (const auto& c : cases) {
    const std::string dest = d + "dest-" + c.archive;
    fs::create_directories(dest);
    fs::create_directories(d + "outside");
    const Status s = UnpackArchive(d + c.archive, dest);
    ASSERT_FALSE(s.isOk()) << c.archive;
    EXPECT_NE(s.error().detail.find(c.says), std::string::npos) << c.archive << ": " << s.error().detail;
    EXPECT_FALSE(fs::exists(dir.path() + "outside/file")) << c.archive;
    EXPECT_FALSE(fs::exists(d + "evil")) << c.archive;
  }
}

TEST(ReleaseUnpackTest, AReleaseWithoutTheClientIsNotInstalled) {
  ScratchDir dir;
  const std::string d = dir.path();
  fs::create_directories(d + "install");
  writeFile(d + "install/data.txt", "old");
  fs::create_directories(d + "new");
  writeFile(d + "new/readme.txt", "no client here");
  ASSERT_EQ(sh("tar -C " + d + "new -czf " + d + "r.tar.gz ."), 0);
  const Status s = InstallRelease(d + "r.tar.gz", d + "install/");
  ASSERT_FALSE(s.isOk());
  EXPECT_NE(s.error().detail.find("no executable lanshu"), std::string::npos) << s.error().detail;
  EXPECT_EQ(lanshu::testing::readFile(d + "install/data.txt"), "old");
  for (const auto& e : fs::directory_iterator(d)) {
    EXPECT_NE(e.path().filename().string().rfind(".install", 0), 0u) << e.path();
  }
}

}  // namespace
}  // namespace lanshu::release
