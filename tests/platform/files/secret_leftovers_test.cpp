// Secret files that a killed dial left behind: removed by the next start of a lanshu program,
// unless a running dial holds them.
#include "platform/secret_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/backend_process.h"
#include "support/netns.h"
#include "support/scratch_dir.h"

namespace lanshu::platform {
namespace {

using lanshu::testing::ScratchDir;

// The four names treated as secret: each must go from a folder that no dial holds.
const char* const kSecretFiles[] = {"swanctl-lanshu.conf", "l2tp-lanshu.options", "pppd-lanshu.options",
                                    "swanctl-wl.conf"};
// Files that share the folder, some with similar names, which removal must leave untouched.
const char* const kOtherFiles[] = {"rasphone.pbk", "qiaomuroute.ini", "strongswan.conf", "lanshu.lock",
                                   "xl2tpd-lanshu.conf"};

// Plants both kinds of file, so one run checks what is removed and what is kept.
void plant(const ScratchDir& dir) {
  for (const char* name : kSecretFiles) testing::writeFile(dir / name, "secret = 0x736563726574\n");
  for (const char* name : kOtherFiles) testing::writeFile(dir / name, "kept\n");
}

// access with F_OK only tests that the file exists. The bool result adds as 0 or 1.
int countLeft(const ScratchDir& dir) {
  int left = 0;
  for (const char* name : kSecretFiles) left += ::access((dir / name).c_str(), F_OK) == 0;
  return left;
}

TEST(SecretLeftovers, RemovedUnlessADialHoldsThem) {
  ScratchDir dir;
  plant(dir);
  {
    // While this hold on the folder is alive, removal must find nothing to take. The hold ends at
    // the closing brace.
    SecretFilesHold dialling(dir.path());
    EXPECT_EQ(RemoveLeftoverSecretFiles(dir.path()), 0);
    EXPECT_EQ(countLeft(dir), 4);
  }
  // The return value is the number of files removed: here all four.
  EXPECT_EQ(RemoveLeftoverSecretFiles(dir.path()), 4);
  EXPECT_EQ(countLeft(dir), 0);
  for (const char* name : kOtherFiles) EXPECT_EQ(testing::readFile(dir / name), "kept\n") << name;
}

// What a SIGKILL in the middle of a dial leaves, found by the next start of the command-line client.
TEST(SecretLeftovers, NextStartOfAProgramRemovesThem) {
  // The test is skipped rather than failed when the client binary is missing.
  if (!std::filesystem::exists(testing::kCliProgram)) GTEST_SKIP() << "build lanshu-cli first";
  ScratchDir runtime;
  // The private lanshu/ folder is made 0700 under the runtime folder before the client starts.
  ASSERT_EQ(::mkdir((runtime / "lanshu").c_str(), 0700), 0);
  const std::string privateDir = runtime / "lanshu/";
  for (const char* name : kSecretFiles) testing::writeFile(privateDir + name, "secret\n");
  // setenv changes this process's environment for every later test and for the child started
  // below, so the old value, or its absence, is saved and put back afterwards.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  std::string output;
  // The "paths" command only starts the client. That start alone must remove the leftover files,
  // and it must exit with status 0.
  EXPECT_EQ(testing::runCommand({testing::kCliProgram, "paths"}, &output), 0) << output;
  if (previous) {
    ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  for (const char* name : kSecretFiles) EXPECT_NE(::access((privateDir + name).c_str(), F_OK), 0) << name;
}

}  // namespace
}  // namespace lanshu::platform
