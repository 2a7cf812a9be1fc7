// lanshu-cli entry / dial: the records as the command prints them, and secrets kept off screen.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/netns.h"

namespace lanshu::tunnel {
namespace {

namespace fs = std::filesystem;
// The path is built from LANSHU_BINARY_DIR at compile time; SetUp skips every test when that
// binary is absent.
const std::string kCli = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-cli";

class EntryCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kCli)) GTEST_SKIP() << "lanshu-cli not built";
    // mkdtemp replaces the XXXXXX in the array itself, so dir then holds the created directory's
    // path.
    char dir[] = "/tmp/lanshu-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_dir = dir;
  }
  void TearDown() override {
    // m_dir stays empty when SetUp skipped, so nothing is removed.
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }
  std::string secretFile(const std::string& name, const std::string& value, mode_t mode) {
    const std::string path = m_dir + "/" + name;
    // The temporary stream is closed at the end of this statement, so chmod below applies the mode
    // to a complete file.
    std::ofstream(path) << value << "\n";
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string m_dir;
};

// Runs the entry command and checks chosen printed lines. These include two dwMask lines, 11 and
// 16, one for each credentials record, and a masked password.
TEST_F(EntryCliTest, PrintsTheRecordsWithSecretsMasked) {
  std::string out;
  const int rc = testing::runCommand(
      {kCli, "entry", "--server", "127.0.0.9", "--user", "player", "--strategy", "3", "--password-file",
       secretFile("pw", "hunter2-secret", 0600), "--key-file", secretFile("key", "key-secret", 0600)},
      &out);
  EXPECT_EQ(rc, 0) << out;
  for (const char* expected :
       {"dwSize                       2884", "dwfOptions                   0x608", "dwfOptions2                  0x37",
        "szDeviceName                 WAN 微型端口 (L2TP)", "dwMask                       11",
        "dwMask                       16", "dwSize                       1052",
        "szCallbackNumber             127.0.0.9", "szPassword                   ****"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  // Both secret values contain "secret", so its absence shows that neither file's content was
  // printed.
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
}

TEST_F(EntryCliTest, RefusesSecretsOthersMayRead) {
  // Mode 0644 lets others read the password file, so the dial command must exit with 2 and say
  // why.
  std::string out;
  const int rc = testing::runCommand({kCli, "dial", "--server", "127.0.0.9", "--user", "player", "--strategy", "1",
                                      "--password-file", secretFile("pw", "hunter2", 0644)},
                                     &out);
  EXPECT_EQ(rc, 2);
  EXPECT_NE(out.find("may be read by others"), std::string::npos) << out;
}

}  // namespace
}  // namespace lanshu::tunnel
