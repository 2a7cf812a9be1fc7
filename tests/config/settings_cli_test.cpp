// lanshu-cli settings and paths, through the real binary with its folders in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/netns.h"
#include "support/scratch_dir.h"
#include "text/gbk.h"

namespace lanshu {
namespace {

// The binary path is fixed at build time; when the file is absent, SetUp skips each test instead
// of failing it.
const std::string kCli = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-cli";

class SettingsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "lanshu-cli is not built (" << kCli << ")";
  }
  // Runs the program through env so that the XDG config, state, data and runtime folders all point
  // into this test's scratch folder. The folder names are appended straight to path(). The return
  // value is the exit status, and output is captured only when out is given.
  int cli(std::vector<std::string> args, std::string* out = nullptr) {
    std::vector<std::string> argv = {"env",
                                     "XDG_CONFIG_HOME=" + m_dir.path() + "config",
                                     "XDG_STATE_HOME=" + m_dir.path() + "state",
                                     "XDG_DATA_HOME=" + m_dir.path() + "data",
                                     "XDG_RUNTIME_DIR=" + m_dir.path(),
                                     kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    return lanshu::testing::runCommand(argv, out);
  }
  lanshu::testing::ScratchDir m_dir;
};

TEST_F(SettingsCliTest, SetAndGetRoundTripWithGbkInTheFile) {
  // The section is written as STRAT and read back as strat, and the value carries spaces, a
  // semicolon and non-ASCII characters.
  ASSERT_EQ(cli({"settings", "set", "STRAT", "12", "/游戏/demo a;b.exe"}), 0);
  std::string out;
  ASSERT_EQ(cli({"settings", "get", "strat", "12"}, &out), 0);
  EXPECT_EQ(out, "/游戏/demo a;b.exe\n");
  // The file holds the value GBK-encoded, with CR LF line ends.
  EXPECT_EQ(lanshu::testing::readFile(m_dir.path() + "config/lanshu/qmsoft.ini"),
            text::gbk("[STRAT]\r\n12=/游戏/demo a;b.exe\r\n"));
  // A key that is not in the file prints the default given as the last argument.
  ASSERT_EQ(cli({"settings", "get", "STRAT", "13", "未设置游戏路径"}, &out), 0);
  EXPECT_EQ(out, "未设置游戏路径\n");
}

TEST_F(SettingsCliTest, ErrorsAreOneLineAndNonZero) {
  std::string out;
  // get without a key fails with status 2 and a single line that starts with the program name.
  EXPECT_EQ(cli({"settings", "get", "GAME"}, &out), 2);
  EXPECT_EQ(out.find("lanshu-cli: "), 0u);
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  // A value containing a line feed and a section header is refused with status 1, again on one
  // line.
  EXPECT_EQ(cli({"settings", "set", "GAME", "list", "1|\n[X]"}, &out), 1);
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}

TEST_F(SettingsCliTest, PathsPrintsTheFolders) {
  std::string out;
  ASSERT_EQ(cli({"paths"}, &out), 0);
  EXPECT_NE(out.find("config " + m_dir.path() + "config/lanshu/\n"), std::string::npos) << out;
  // The temp folder is lanshu/ directly under XDG_RUNTIME_DIR.
  EXPECT_NE(out.find("temp " + m_dir.path() + "lanshu/\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace lanshu
