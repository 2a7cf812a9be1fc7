// Opening web addresses and the hand-off to the updater, with stand-in programs that record what
// they were given.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/updater_handoff.h"
#include "platform/web_open.h"
#include "support/scratch_dir.h"

namespace lanshu::platform {
namespace {

using lanshu::testing::readFile;
using lanshu::testing::ScratchDir;
using lanshu::testing::writeFile;

// Waits until `path` exists and holds something (the stand-ins run detached).
std::string waitForFile(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    const std::string text = readFile(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // After the last try it returns whatever is there, possibly empty, so that the caller's
  // comparison shows the difference.
  return readFile(path);
}

// Writes the script and makes it executable with mode 0755, so that it runs through its #! line.
void makeExecutable(const std::string& path, const std::string& script) {
  writeFile(path, script);
  ::chmod(path.c_str(), 0755);
}

TEST(OpenWebAddressTest, HandsOnlyWebAddressesToTheOpenerAsOneArgument) {
  ScratchDir dir;
  const std::string opener = dir / "opener";
  // The opener appends "argument count|first argument" to the file opened, so an address handed
  // over whole produces the line "1|address".
  makeExecutable(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> " + (dir / "opened") + "\n");
  std::string logged;
  std::mutex m;
  log::setSink([&](const log::Record& r) {
    std::lock_guard lock(m);
    logged += std::string(r.message) + "\n";
  });
  // A file address, a javascript address, the empty string and an http address containing $(id)
  // and a space must each be refused.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "", "http://x/$(id) y"}) {
    EXPECT_FALSE(OpenWebAddress(refused, opener)) << refused;
  }
  // The accepted address still contains &, $(id) and ;, and it must reach the opener unexpanded as
  // its only argument.
  EXPECT_TRUE(OpenWebAddress("http://127.0.0.1:18080/news/1.html?a=1&b=$(id);x", opener));
  EXPECT_EQ(waitForFile(dir / "opened"), "1|http://127.0.0.1:18080/news/1.html?a=1&b=$(id);x\n");
  // The sink is cleared before logged is searched, so nothing appends to it during the search.
  log::setSink({});
  EXPECT_NE(logged.find("refused to open \"file:///etc/passwd\""), std::string::npos) << logged;
}

// The hand-off folders made under `parent` (lanshu-update-XXXXXX).
std::vector<std::string> handOffFolders(const std::string& parent) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(parent)) {
    // rfind starting at position 0 matches only at the start, so this keeps entries whose names
    // begin with the prefix; the trailing '/' lets callers append file names directly.
    if (e.path().filename().string().rfind(kHandOffFolderPrefix, 0) == 0) found.push_back(e.path().string() + "/");
  }
  return found;
}

TEST(UpdaterHandOffTest, WritesTheImageAndUpdateIniIntoAPrivateFolderAndStartsTheUpdater) {
  ScratchDir dir;
  const std::string image =
      "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nprintf '%s|%s|%s\\n' \"$#\" \"$LANSHU_INSTALL_DIR\" "
      "\"$(cat update.ini)\" > started\n";
  // What an earlier client left in its run folder goes; nothing new is written there.
  std::filesystem::create_directories(dir / "install");
  std::filesystem::create_directories(dir / "tmp");
  // Leftovers from an earlier run: both files must be gone after the hand-off.
  writeFile(dir / "install/update.ini", "an older address\n");
  writeFile(dir / "install/lanshu-updater", "old");
  const std::string address = "http://127.0.0.1:18080/download/lanshu-3.1.manifest";
  ASSERT_TRUE(HandOffToUpdater(dir / "install/", image, address, dir / "install/", dir / "tmp").isOk());
  EXPECT_FALSE(std::filesystem::exists(dir / "install/update.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir / "install/lanshu-updater"));
  // Exactly one private folder is made under tmp for the hand-off.
  const auto folders = handOffFolders(dir / "tmp");
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = folders[0];
  EXPECT_EQ(readFile(folder + "lanshu-updater"), image);
  // update.ini holds the address exactly as given, without a newline added.
  EXPECT_EQ(readFile(folder + "update.ini"), address);
  struct Mode {
    std::string path;
    unsigned mode;
  } modes[] = {{folder, 0700}, {folder + "lanshu-updater", 0700}, {folder + "update.ini", 0600}};
  for (const auto& m : modes) {
    struct stat st {};
    ASSERT_EQ(::stat(m.path.c_str(), &st), 0) << m.path;
    EXPECT_EQ(st.st_mode & 0777, m.mode) << m.path;
  }
  // "0|install/|address" means the updater was started with no arguments, with LANSHU_INSTALL_DIR
  // set to the install folder, and that it read the update.ini in its own folder.
  EXPECT_EQ(waitForFile(folder + "started"), "0|" + (dir / "install/") + "|" + address + "\n");
}

TEST(UpdaterHandOffTest, NoImageOrAPackagedClientIsAnErrorAndWritesNothing) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "install");
  std::filesystem::create_directories(dir / "packaged");
  // An empty .lanshu-packaged file is enough to mark a folder as packaged.
  writeFile(dir / "packaged/.lanshu-packaged", "");
  std::filesystem::create_directories(dir / "tmp");
  // An empty image fails, a marked folder fails with a detail naming the package manager, and a
  // missing temp parent fails; none of the three may leave a folder or an update.ini behind.
  EXPECT_FALSE(HandOffToUpdater(dir / "install/", "", "http://h/x", dir / "install/", dir / "tmp").isOk());
  const Status packaged = HandOffToUpdater(dir / "packaged/", "x", "http://h/x", dir / "packaged/", dir / "tmp");
  ASSERT_FALSE(packaged.isOk());
  EXPECT_NE(packaged.error().detail.find("package manager"), std::string::npos) << packaged.error().detail;
  EXPECT_FALSE(HandOffToUpdater(dir / "install/", "x", "http://h/x", dir / "install/", dir / "missing").isOk());
  EXPECT_TRUE(handOffFolders(dir / "tmp").empty());
  EXPECT_FALSE(std::ifstream(dir / "install/update.ini").good());
}

TEST(UpdaterHandOffTest, APackagedInstallIsRecognised) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "own");
  std::filesystem::create_directories(dir / "marked");
  writeFile(dir / "marked/.lanshu-packaged", "");
  std::filesystem::create_directories(dir / "locked/inner");
  ::chmod((dir / "locked").c_str(), 0555);
  struct Case {
    std::string dir;
    bool packaged;
  } cases[] = {
      {dir / "own/", false},
      {dir / "marked/", true},
      {"/usr/lib/lanshu/", true},
      {"/usr/bin", true},
  };
  // An unmarked folder of the test's own is not packaged; a marked folder, a folder under
  // /usr/lib/ and /usr/bin (given without a trailing slash) all count as packaged, even though the
  // test creates nothing there.
  for (const auto& c : cases) EXPECT_EQ(InstalledByPackageManager(c.dir), c.packaged) << c.dir;
  // Root writes anywhere: the folder a user cannot replace only counts for others.
  if (::geteuid() != 0) {
    EXPECT_TRUE(InstalledByPackageManager(dir / "locked/inner"));
  }
  ::chmod((dir / "locked").c_str(), 0755);
}

}  // namespace
}  // namespace lanshu::platform
