#include "platform/paths.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace lanshu::platform {
namespace {

using lanshu::testing::ScratchDir;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Points the XDG variables at a scratch folder for one test and puts them back afterwards.
class XdgEnvironment {
 public:
  XdgEnvironment(const std::string& root, bool withRuntime) {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root + "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
    if (withRuntime) {
      ::setenv("XDG_RUNTIME_DIR", (root + "run").c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  ~XdgEnvironment() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Every entry below `root` with its mode and owner, one line each, in order.
std::string treeOf(const std::string& root) {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    lines.push_back(entry.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid));
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

TEST(ComputePaths, FollowsTheXdgVariablesAndTheFoldersAreMadeWhereUsed) {
  ScratchDir root;
  ASSERT_EQ(::mkdir((root / "run").c_str(), 0700), 0);
  XdgEnvironment env(root.path(), true);
  const Paths p = ComputePaths();
  EXPECT_EQ(p.configDir, root / "config/lanshu/");
  EXPECT_EQ(p.stateDir, root / "state/lanshu/");
  EXPECT_EQ(p.tempDir, root / "run/lanshu/");
  ASSERT_FALSE(p.runDir.empty());
  EXPECT_EQ(p.runDir.back(), '/');
  // What the owners do with them: the private folder, the log's and the settings' folders.
  const Result<std::string> temp = PrepareTempFolder(p.tempDir, root / "fallback/");
  ASSERT_TRUE(temp.isOk()) << temp.error().detail;
  EXPECT_EQ(temp.value(), p.tempDir);
  EXPECT_TRUE(MakeFolders(p.configDir).isOk());
  EXPECT_TRUE(MakeFolders(p.stateDir).isOk());
  EXPECT_EQ(modeOf(p.tempDir), 0700u);
  EXPECT_EQ(modeOf(p.configDir), 0700u);
  EXPECT_EQ(modeOf(p.stateDir), 0700u);
}

// Working the folders out touches nothing: no folder made (not even the private one), no fallback
// folder of an earlier run removed, whatever the environment and however often it is asked.
TEST(ComputePaths, CreatesAndDeletesNothing) {
  ScratchDir root;
  ASSERT_EQ(::mkdir((root / "home").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root / "run").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root / "run/lanshu").c_str(), 0777), 0);  // open to others: left as it is
  ASSERT_EQ(::chmod((root / "run/lanshu").c_str(), 0777), 0);
  lanshu::testing::writeFile(root / "run/lanshu/secret.tmp", "x");
  const char* saved = std::getenv("HOME");
  const std::optional<std::string> home = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("HOME", (root / "home").c_str(), 1);
  const std::string before = treeOf(root.path());
  {
    XdgEnvironment env(root.path(), true);
    ::unsetenv("XDG_CONFIG_HOME");  // the defaults under HOME too
    ::unsetenv("XDG_STATE_HOME");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ComputePaths().tempDir, root / "run/lanshu/");
  }
  {
    XdgEnvironment env(root.path(), false);
    EXPECT_EQ(ComputePaths().tempDir, "/tmp/lanshu-" + std::to_string(::geteuid()) + "/");
  }
  if (home) {
    ::setenv("HOME", home->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  EXPECT_EQ(treeOf(root.path()), before);
}

TEST(ComputePaths, WithoutRuntimeFolderUsesTmpPerUser) {
  ScratchDir root;
  XdgEnvironment env(root.path(), false);
  const Paths p = ComputePaths();
  EXPECT_EQ(p.tempDir, "/tmp/lanshu-" + std::to_string(::geteuid()) + "/");
  const Result<std::string> temp = PrepareTempFolder(p.tempDir);
  ASSERT_TRUE(temp.isOk()) << temp.error().detail;
  EXPECT_EQ(modeOf(temp.value()) & 077, 0u);
}

TEST(PreparePrivateFolder, AcceptsCreatesRepairsAndRefuses) {
  ScratchDir root;
  // Missing: created 0700.
  EXPECT_TRUE(PreparePrivateFolder(root / "new/").isOk());
  EXPECT_EQ(modeOf(root / "new"), 0700u);
  // Ours but open to everybody: closed to 0700.
  ASSERT_EQ(::mkdir((root / "wide").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((root / "wide").c_str(), 0777), 0);
  EXPECT_TRUE(PreparePrivateFolder(root / "wide").isOk());
  EXPECT_EQ(modeOf(root / "wide"), 0700u);
  // A link to a folder, even our own, and a plain file are refused.
  ASSERT_EQ(::symlink((root / "new").c_str(), (root / "link").c_str()), 0);
  EXPECT_FALSE(PreparePrivateFolder(root / "link/").isOk());
  lanshu::testing::writeFile(root / "file", "x");
  EXPECT_FALSE(PreparePrivateFolder(root / "file").isOk());
}

TEST(PreparePrivateFolder, RefusesAnotherUsersFolderWhateverItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  ScratchDir root;
  for (const mode_t mode : {0700u, 0777u}) {
    const std::string dir = root / ("foreign" + std::to_string(mode));
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    const Status s = PreparePrivateFolder(dir);
    EXPECT_FALSE(s.isOk()) << mode;
    EXPECT_EQ(modeOf(dir), mode);  // left as found
  }
  // The same through PrepareTempFolder: a runtime folder whose lanshu/ belongs to somebody else
  // is never used; the fallback folder of this user takes its place.
  ASSERT_EQ(::mkdir((root / "run").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root / "run/lanshu").c_str(), 0777), 0);
  ASSERT_EQ(::chown((root / "run/lanshu").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::mkdir((root / "fallback").c_str(), 0700), 0);
  XdgEnvironment env(root.path(), true);
  const Result<std::string> temp = PrepareTempFolder(ComputePaths().tempDir, root / "fallback/");
  ASSERT_TRUE(temp.isOk()) << temp.error().detail;
  EXPECT_NE(temp.value(), root / "run/lanshu/");
  EXPECT_EQ(temp.value().rfind(root / "fallback/lanshu-", 0), 0u) << temp.value();
}

}  // namespace
}  // namespace lanshu::platform

namespace lanshu::platform {
namespace {

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FallbackTempFolder, OnePerUserReusedAndLeftoversRemoved) {
  ScratchDir parent;
  const std::string prefix = parent / ("lanshu-" + std::to_string(::geteuid()) + "-");
  // What earlier runs left: two fallback folders of ours (with files), one that another running
  // program holds, one open to others and a link of the same form; none is the folder of a start.
  for (const char* suffix : {"aaaaaa", "bbbbbb", "cccccc"}) {
    ASSERT_EQ(::mkdir((prefix + suffix).c_str(), 0700), 0);
    testing::writeFile(prefix + suffix + "/qiaomuroute.ini", "add ...");
  }
  const int held = ::open((prefix + "cccccc/.in-use").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);  // as a running program holds its folder
  ASSERT_EQ(::mkdir((prefix + "wwwwww").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(parent.path().c_str(), (prefix + "llllll").c_str()), 0);

  // The first of ours is taken again: nothing new is made.
  const auto first = TakeFallbackTempFolder(parent.path());
  ASSERT_TRUE(first.isOk()) << first.error().detail;
  EXPECT_EQ(first.value(), prefix + "aaaaaa/");
  EXPECT_TRUE(isFolder(prefix + "aaaaaa"));
  EXPECT_FALSE(isFolder(prefix + "bbbbbb"));  // leftovers nobody holds are removed
  EXPECT_TRUE(isFolder(prefix + "cccccc"));   // held: in use
  EXPECT_TRUE(isFolder(prefix + "wwwwww"));   // not a private folder: neither used nor touched
  EXPECT_TRUE(::access((prefix + "llllll").c_str(), F_OK) == 0);
  // A second start while the first runs shares the folder it holds.
  EXPECT_EQ(TakeFallbackTempFolder(parent.path()).value(), first.value());
  // Once the private folder is usable again, a held fallback stays; unheld ones go.
  ::close(held);
  RemoveUnusedFallbackTempFolders(parent.path());
  EXPECT_TRUE(isFolder(prefix + "aaaaaa"));
  EXPECT_FALSE(isFolder(prefix + "cccccc"));
}

TEST(FallbackTempFolder, MadeWhenThereIsNoneOfOurs) {
  ScratchDir parent;
  const auto made = TakeFallbackTempFolder(parent.path());
  ASSERT_TRUE(made.isOk()) << made.error().detail;
  EXPECT_EQ(made.value().rfind(parent / ("lanshu-" + std::to_string(::geteuid()) + "-"), 0), 0u);
  EXPECT_EQ(modeOf(made.value()), 0700u);
  EXPECT_EQ(TakeFallbackTempFolder(parent.path()).value(), made.value());
}

}  // namespace
}  // namespace lanshu::platform
