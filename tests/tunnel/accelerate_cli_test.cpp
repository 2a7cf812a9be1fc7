// lanshu-cli accelerate and run inside a test network namespace: the demo back end served there,
// the demo tunnel facility (service.ini facility=demo) with its TUN interface, real routes and real
// ICMP answers; nothing leaves the namespace.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/cli_child.h"
#include "support/netns.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace lanshu::tunnel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kCli = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-cli";
const std::string kBackend = std::string(LANSHU_BINARY_DIR) + "/backend/lanshu-backend";
const std::string kDemo = std::string(LANSHU_SOURCE_DIR) + "/backend/demo";

// A process inside the namespace whose standard output the test reads line by line.
using Child = lanshu::testing::CliChild;

class AccelerateCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kCli) || !fs::exists(kBackend)) GTEST_SKIP() << "build lanshu-cli and lanshu-backend first";
    if (!fs::exists(std::string(LANSHU_SOURCE_DIR) + "/src/platform/linux/demo/demo_tunnel_facility.h"))
      GTEST_SKIP() << "no demo tunnel facility in this tree";
    LANSHU_REQUIRE_NETNS();
    m_ns = std::make_unique<testing::NetNamespace>("accel");
    ASSERT_TRUE(m_ns->ok());
    ASSERT_EQ(testing::runCommand({kBackend, "publish", kDemo, m_dir / "tree"}), 0);
    fs::create_directories(m_dir / "config/lanshu");
    fs::create_directories(m_dir / "run");
    fs::permissions(m_dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(m_dir / "config/lanshu/service.ini")
        << "[service]\nhost=127.0.0.1:18080\ntestpage=http://127.0.0.1:18080/online.txt\nfacility=demo\n";
    m_server = std::make_unique<Child>(inside({kBackend, "serve", "--dir", m_dir / "tree", "--port", "18080"}));
    ASSERT_TRUE(m_server->waitForLine("serving", 5s)) << m_server->output();
  }
  std::vector<std::string> inside(const std::vector<std::string>& argv) const {
    return m_ns->clientCommand(m_dir.path(), argv);
  }

  testing::ScratchDir m_dir;
  std::unique_ptr<testing::NetNamespace> m_ns;
  std::unique_ptr<Child> m_server;
};

TEST_F(AccelerateCliTest, AcceleratesTicksAndStopsOnSigterm) {
  Child cli(inside({kCli, "accelerate", "1", "--node", "香港一区"}));
  ASSERT_TRUE(cli.waitForLine("00:03", 15s)) << cli.output();
  std::string routes;
  m_ns->run({"ip", "-4", "route", "show", "dev", "lanshu"}, &routes);
  EXPECT_NE(routes.find("127.0.10.0/24"), std::string::npos) << routes;
  cli.signal(SIGTERM);
  EXPECT_EQ(cli.wait(), 0) << cli.output();
  const std::string& out = cli.output();
  for (const char* line :
       {"星海远征: 香港一区 127.0.0.11", "正在 准备高速通道...", "完成 准备高速通道", "正在 建立高速连接...",
        "完成 建立高速连接", "正在 执行数据优化...", "加速成功！ 加速线路：香港一区", "00:01", "00:02"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // The success line and each tick line carry a latency the demo tunnel answered with.
  for (const char* at : {"香港一区  ", "00:02  ", "00:03  "}) {
    const std::size_t line = out.find(at);
    ASSERT_NE(line, std::string::npos) << at;
    EXPECT_GT(std::stoi(out.substr(line + std::string(at).size())), 0) << at << "\n" << out;
  }
  // The hang-up took the tunnel, and with it the game's routes.
  std::string after;
  m_ns->run({"ip", "-4", "route", "show"}, &after);
  EXPECT_EQ(after.find("127.0.10.0/24"), std::string::npos) << after;
}

TEST_F(AccelerateCliTest, RunsTheCommandThroughTheTunnelAndEndsWithItsCode) {
  Child cli(inside({kCli, "run", "1", "--node", "香港一区", "--", "sh", "-c",
                    "ip -4 route show dev lanshu; echo launched; exit 7"}));
  EXPECT_EQ(cli.wait(), 7) << cli.output();
  const std::string& out = cli.output();
  const std::size_t success = out.find("加速成功！");
  const std::size_t launched = out.find("launched");
  ASSERT_NE(success, std::string::npos) << out;
  ASSERT_NE(launched, std::string::npos) << out;
  EXPECT_LT(success, launched);
  EXPECT_NE(out.find("127.0.10.0/24"), std::string::npos) << "the command ran with the game's routes\n" << out;
  std::string after;
  m_ns->run({"ip", "link", "show", "lanshu"}, &after);
  EXPECT_EQ(after.find("lanshu:"), std::string::npos) << "the acceleration stopped with the command\n" << after;
}

TEST_F(AccelerateCliTest, AFailedStartPrintsWhyAndExitsOne) {
  Child unknown(inside({kCli, "accelerate", "99"}));
  EXPECT_EQ(unknown.wait(), 1);
  Child noNode(inside({kCli, "accelerate", "1", "--node", "无此节点"}));
  EXPECT_EQ(noNode.wait(), 1);
  Child usage(inside({kCli, "run", "1"}));
  EXPECT_EQ(usage.wait(), 2);
}

}  // namespace
}  // namespace lanshu::tunnel
