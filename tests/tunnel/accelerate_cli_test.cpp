// lanshu-cli accelerate and run as a user (uid 65534, no capabilities) against lanshud inside a test
// network namespace: the demo back end served there, the service with the demo tunnel facility and
// its TUN interface, real routes and real ICMP answers; nothing leaves the namespace.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/cli_child.h"
#include "support/front_end_config.h"
#include "support/netns.h"
#include "support/scratch_dir.h"
#include "support/service_process.h"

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
    if (!fs::exists(testing::kServiceProgram)) GTEST_SKIP() << "build lanshud first";
    if (!fs::exists(std::string(LANSHU_SOURCE_DIR) + "/src/platform/linux/demo/demo_tunnel_facility.h"))
      GTEST_SKIP() << "no demo tunnel facility in this tree";
    LANSHU_REQUIRE_NETNS();
    m_ns = std::make_unique<testing::NetNamespace>("accel");
    ASSERT_TRUE(m_ns->ok());
    ASSERT_EQ(testing::runCommand({kBackend, "publish", kDemo, m_dir / "tree"}), 0);
    m_server = std::make_unique<Child>(
        m_ns->clientCommand(m_dir.path(), {kBackend, "serve", "--dir", m_dir / "tree", "--port", "18080"}));
    ASSERT_TRUE(m_server->waitForLine("serving", 5s)) << m_server->output();
    m_service = std::make_unique<testing::ServiceProcess>(*m_ns, m_dir.path());
    ASSERT_TRUE(m_service->ok());
    m_before = routes();
  }
  void TearDown() override {
    if (HasFailure() && m_service) std::cerr << "lanshud's log:\n" << m_service->log();
  }
  // lanshu-cli as `user` in the namespace, with the back end in its own service.ini.
  std::vector<std::string> asUser(const std::vector<std::string>& argv,
                                  const testing::FrontEndUser& user = {65534, 65534, {testing::kAdmittedGid}}) const {
    const std::string home = m_dir / "user/";
    std::vector<std::string> command = testing::FrontEndCommand(*m_ns, m_service->socketPath(), user, home, argv);
    testing::WriteFrontEndServiceIni(home, user, "127.0.0.1:18080");
    return command;
  }
  std::string routes() const { return m_ns->routes(); }
  bool routesUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) const {
    return m_ns->routesUntil(done, timeout);
  }
  static bool withoutGameRoutes(const std::string& r) { return r.find("127.0.10.0/24") == std::string::npos; }

  testing::ScratchDir m_dir;
  std::unique_ptr<testing::NetNamespace> m_ns;
  std::unique_ptr<Child> m_server;
  std::unique_ptr<testing::ServiceProcess> m_service;
  std::string m_before;
};

TEST_F(AccelerateCliTest, AcceleratesTicksAndStopsOnSigterm) {
  Child cli(asUser({kCli, "accelerate", "1", "--node", "香港一区"}));
  ASSERT_TRUE(cli.waitForLine("00:03", 15s)) << cli.output();
  std::string tunnelRoutes;
  m_ns->run({"ip", "-4", "route", "show", "dev", "lanshu"}, &tunnelRoutes);
  EXPECT_NE(tunnelRoutes.find("127.0.10.0/24"), std::string::npos) << tunnelRoutes;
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
  // Each tick line goes on with the link's figures; the demo tunnel answers every probe.
  for (const char* at : {"00:02  ", "00:03  "}) {
    const std::size_t start = out.find(at);
    const std::string line = out.substr(start, out.find('\n', start) - start);
    int elapsed = 0, latency = 0, jitter = -1, loss = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "00:%d  %d ms jitter %d ms loss %d%%", &elapsed, &latency, &jitter, &loss), 4)
        << line;
    EXPECT_GE(jitter, 0) << line;
    EXPECT_EQ(loss, 0) << line;
  }
  // The hang-up took the tunnel, and with it the game's routes.
  EXPECT_TRUE(routesUntil(withoutGameRoutes, 2s)) << routes();
}

TEST_F(AccelerateCliTest, WithJsonEachTickIsOneObjectOnStdout) {
  Child cli(asUser({kCli, "accelerate", "1", "--node", "香港一区", "--json"}));
  ASSERT_TRUE(cli.waitForLine("\"elapsed_s\":3,", 15s)) << cli.output();
  cli.signal(SIGTERM);
  EXPECT_EQ(cli.wait(), 0) << cli.output();
  // stdout holds the ticks only, one object a line and counting up; the user's lines went to stderr.
  std::istringstream lines(cli.output());
  std::string line;
  int expected = 1;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    int elapsed = 0, latency = 0, jitter = -1, loss = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "{\"elapsed_s\":%d,\"latency_ms\":%d,\"jitter_ms\":%d,\"loss_percent\":%d}",
                          &elapsed, &latency, &jitter, &loss),
              4)
        << line << "\n"
        << cli.output();
    EXPECT_EQ(line.back(), '}') << line;
    EXPECT_EQ(elapsed, expected++) << line;
    if (elapsed >= 2) {
      EXPECT_GT(latency, 0) << "the demo tunnel answers: " << line;
    }
    EXPECT_GE(jitter, 0) << line;
    EXPECT_EQ(loss, 0) << line;
  }
  EXPECT_GE(expected, 4) << cli.output();
}

TEST_F(AccelerateCliTest, RunsTheCommandThroughTheTunnelAndEndsWithItsCode) {
  Child cli(asUser({kCli, "run", "1", "--node", "香港一区", "--", "sh", "-c",
                    "ip -4 route show dev lanshu; echo launched; exit 7"}));
  EXPECT_EQ(cli.wait(), 7) << cli.output();
  const std::string& out = cli.output();
  const std::size_t success = out.find("加速成功！");
  const std::size_t launched = out.find("launched");
  ASSERT_NE(success, std::string::npos) << out;
  ASSERT_NE(launched, std::string::npos) << out;
  EXPECT_LT(success, launched);
  EXPECT_NE(out.find("127.0.10.0/24"), std::string::npos) << "the command ran with the game's routes\n" << out;
  const auto end = std::chrono::steady_clock::now() + 2s;
  std::string after;
  do {
    after.clear();
    m_ns->run({"ip", "link", "show", "lanshu"}, &after);
  } while (after.find("lanshu:") != std::string::npos && std::chrono::steady_clock::now() < end &&
           (std::this_thread::sleep_for(50ms), true));
  EXPECT_EQ(after.find("lanshu:"), std::string::npos) << "the acceleration stopped with the command\n" << after;
}

TEST_F(AccelerateCliTest, AFailedStartPrintsWhyAndExitsOne) {
  Child unknown(asUser({kCli, "accelerate", "99"}));
  EXPECT_EQ(unknown.wait(), 1);
  Child noNode(asUser({kCli, "accelerate", "1", "--node", "无此节点"}));
  EXPECT_EQ(noNode.wait(), 1);
  Child usage(asUser({kCli, "run", "1"}));
  EXPECT_EQ(usage.wait(), 2);
}

// A user outside the service's group is turned away with the service's words, and nothing is routed.
TEST_F(AccelerateCliTest, AUserOutsideTheGroupIsRefusedAndNothingIsRouted) {
  std::string out;
  EXPECT_EQ(testing::runCommand(asUser({kCli, "accelerate", "1", "--node", "香港一区"}, {65534, 65534, {}}), &out), 1)
      << out;
  EXPECT_EQ(out.rfind("lanshu-cli: ", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one clear line\n" << out;
  EXPECT_EQ(out.find("加速成功"), std::string::npos) << out;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(routes(), m_before);
  std::string link;
  m_ns->run({"ip", "link", "show", "lanshu"}, &link);
  EXPECT_EQ(link.find("lanshu:"), std::string::npos) << link;
}

// Without a service: the one line that says so and how to start it.
TEST_F(AccelerateCliTest, WithoutTheServiceOneLineSaysHowToStartIt) {
  m_service->terminate();
  std::string out;
  EXPECT_EQ(testing::runCommand(asUser({kCli, "accelerate", "1", "--node", "香港一区"}), &out), 1) << out;
  EXPECT_EQ(out, "lanshu-cli: the lanshu service is not running (socket " + m_service->socketPath() +
                     "): start it with sudo systemctl start lanshud\n");
}

// A front end killed without its clean-up: the service ends its session and the routes go.
TEST_F(AccelerateCliTest, KillingTheCliMidSessionRestoresTheRoutesWithinTwoSeconds) {
  Child cli(asUser({kCli, "accelerate", "1", "--node", "香港一区"}));
  ASSERT_TRUE(cli.waitForLine("00:01", 15s)) << cli.output();
  ASSERT_FALSE(withoutGameRoutes(routes())) << routes();
  cli.signal(SIGKILL);
  cli.wait();
  EXPECT_TRUE(routesUntil(withoutGameRoutes, 2s)) << "killed with -9: the service stopped its session\n" << routes();
}

}  // namespace
}  // namespace lanshu::tunnel
