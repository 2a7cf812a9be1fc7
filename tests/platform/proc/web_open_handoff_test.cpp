// Opening web addresses and the hand-off to the updater, with stand-in programs that record what
// they were given.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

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
  return readFile(path);
}

void makeExecutable(const std::string& path, const std::string& script) {
  writeFile(path, script);
  ::chmod(path.c_str(), 0755);
}

TEST(OpenWebAddressTest, HandsOnlyWebAddressesToTheOpenerAsOneArgument) {
  ScratchDir dir;
  const std::string opener = dir / "opener";
  makeExecutable(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> " + (dir / "opened") + "\n");
  std::string logged;
  std::mutex m;
  log::setSink([&](const log::Record& r) {
    std::lock_guard lock(m);
    logged += std::string(r.message) + "\n";
  });
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "", "http://x/$(id) y"}) {
    EXPECT_FALSE(OpenWebAddress(refused, opener)) << refused;
  }
  EXPECT_TRUE(OpenWebAddress("http://127.0.0.1:18080/news/1.html?a=1&b=$(id);x", opener));
  EXPECT_EQ(waitForFile(dir / "opened"), "1|http://127.0.0.1:18080/news/1.html?a=1&b=$(id);x\n");
  log::setSink({});
  EXPECT_NE(logged.find("refused to open \"file:///etc/passwd\""), std::string::npos) << logged;
}

TEST(UpdaterHandOffTest, WritesTheImageAndUpdateIniAndStartsTheUpdater) {
  ScratchDir dir;
  const std::string image =
      "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nprintf '%s|%s|%s\\n' \"$#\" \"$LANSHU_INSTALL_DIR\" "
      "\"$(cat update.ini)\" > started\n";
  writeFile(dir / "update.ini", "an older address that is much longer than the new one\n");
  const std::string address = "http://127.0.0.1:18080/download/lanshu-3.1.tar.gz";
  ASSERT_TRUE(HandOffToUpdater(dir.path(), image, address, "/opt/lanshu/").isOk());
  EXPECT_EQ(readFile(dir / "lanshu-updater"), image);
  EXPECT_EQ(readFile(dir / "update.ini"), address);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "lanshu-updater").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(waitForFile(dir / "started"), "0|/opt/lanshu/|" + address + "\n");
}

TEST(UpdaterHandOffTest, AnUnwritableRunFolderOrNoImageIsAnError) {
  ScratchDir dir;
  EXPECT_FALSE(HandOffToUpdater(dir / "missing/", "x", "http://h/x").isOk());
  EXPECT_FALSE(HandOffToUpdater(dir.path(), "", "http://h/x").isOk());
  EXPECT_FALSE(std::ifstream(dir / "update.ini").good());
}

}  // namespace
}  // namespace lanshu::platform
