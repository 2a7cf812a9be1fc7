// lanshu-cli network start as a user (uid 65534, no capabilities) against lanshud inside a test
// network namespace that has a default gateway (a veth pair to a second namespace): the demo back end
// served there, the service with the demo tunnel facility and its TUN interface, real routes by
// netlink. Each way a network acceleration ends must leave the main routing table exactly as it was
// before the start (the service puts it back on its own worker: the test gives it 3 s).

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli_child.h"
#include "support/front_end_config.h"
#include "support/netns.h"
#include "support/scratch_dir.h"
#include "support/service_process.h"

namespace lanshu::tunnel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using lanshu::testing::CliChild;

const std::string kCli = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-cli";
const std::string kBackend = std::string(LANSHU_BINARY_DIR) + "/backend/lanshu-backend";
const std::string kDemo = std::string(LANSHU_SOURCE_DIR) + "/backend/demo";

class NetworkCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kCli) || !fs::exists(kBackend)) GTEST_SKIP() << "build lanshu-cli and lanshu-backend first";
    if (!fs::exists(testing::kServiceProgram)) GTEST_SKIP() << "build lanshud first";
    LANSHU_REQUIRE_NETNS();
    m_ns = std::make_unique<testing::NetNamespace>("netacc");
    m_gateway = std::make_unique<testing::NetNamespace>("netgw");
    ASSERT_TRUE(m_ns->ok() && m_gateway->ok());
    // The namespace's way out: 192.0.2.2 on a veth whose peer, 192.0.2.1, is its default gateway.
    ASSERT_EQ(testing::runCommand({"ip", "link", "add", "vnet0", "netns", m_ns->name(), "type", "veth", "peer", "name",
                                   "vnet1", "netns", m_gateway->name()}),
              0);
    m_ns->ip({"link", "set", "lo", "up"});
    m_ns->ip({"addr", "add", "192.0.2.2/24", "dev", "vnet0"});
    m_ns->ip({"link", "set", "vnet0", "up"});
    m_gateway->ip({"addr", "add", "192.0.2.1/24", "dev", "vnet1"});
    m_gateway->ip({"link", "set", "vnet1", "up"});
    m_ns->ip({"route", "add", "default", "via", "192.0.2.1"});

    // The demo back end, with one more dial-up line whose server the demo tunnel cannot reach.
    fs::copy(kDemo, m_dir / "demo", fs::copy_options::recursive);
    std::ofstream(m_dir / "demo/nodes/guowai.txt", std::ios::app) << "不通线路||198.51.100.7||net-x||xpass||0\n";
    ASSERT_EQ(testing::runCommand({kBackend, "publish", m_dir / "demo", m_dir / "tree"}), 0);
    m_server = std::make_unique<CliChild>(
        m_ns->clientCommand(m_dir.path(), {kBackend, "serve", "--dir", m_dir / "tree", "--port", "18080"}));
    ASSERT_TRUE(m_server->waitForLine("serving", 5s)) << m_server->output();
    m_service = std::make_unique<testing::ServiceProcess>(*m_ns, m_dir.path());
    ASSERT_TRUE(m_service->ok());
    m_before = routes();
    ASSERT_NE(m_before.find("default via 192.0.2.1"), std::string::npos) << m_before;
  }

  void TearDown() override {
    if (HasFailure() && m_service) std::cerr << "lanshud's log:\n" << m_service->log();
  }
  // lanshu-cli as a user of the service's group, in the namespace, with the back end in its service.ini.
  std::vector<std::string> asUser(const std::vector<std::string>& argv) const {
    const testing::FrontEndUser user{65534, 65534, {testing::kAdmittedGid}};
    const std::string home = m_dir / "user/";
    std::vector<std::string> command = testing::FrontEndCommand(*m_ns, m_service->socketPath(), user, home, argv);
    testing::WriteFrontEndServiceIni(home, user, "127.0.0.1:18080");
    return command;
  }
  // Other processes in the namespace (the route monitor) run as before.
  std::vector<std::string> inside(const std::vector<std::string>& argv) const {
    return m_ns->clientCommand(m_dir.path(), argv);
  }
  // The main table once it is as before (polled for up to 3 s), or as it is then.
  std::string routesOnceRestored() const {
    m_ns->routesUntil([&](const std::string& r) { return r == m_before; }, 3s);
    return routes();
  }
  std::string routes() const { return m_ns->routes(); }
  // The service's route files, in its private folder.
  std::string routeFile(const char* name) const { return m_service->stateDir() + name; }

  testing::ScratchDir m_dir;
  std::unique_ptr<testing::NetNamespace> m_ns;
  std::unique_ptr<testing::NetNamespace> m_gateway;
  std::unique_ptr<CliChild> m_server;
  std::unique_ptr<testing::ServiceProcess> m_service;
  std::string m_before;
};

TEST_F(NetworkCliTest, AForeignStartRoutesDomesticBlocksViaTheGatewayFirstAndItsStopRestoresTheTable) {
  // Route events in the order the kernel made them, written straight to a file so that none is lost.
  const std::string events = m_dir / "events.txt";
  CliChild monitor(inside({"sh", "-c", "exec ip monitor route > " + events}));
  std::this_thread::sleep_for(200ms);
  CliChild cli(asUser({kCli, "network", "start", "--foreign"}));
  ASSERT_TRUE(cli.waitForLine("加速成功！ 加速线路：香港全局", 15s)) << cli.output();
  const std::string during = routes();
  EXPECT_NE(during.find("default dev lanshu"), std::string::npos) << "the tunnel is the default route";
  EXPECT_NE(during.find("1.0.1.0/24 via 192.0.2.1 dev vnet0"), std::string::npos) << "a domestic block";
  std::ifstream in(events);
  const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(seen.find("dev lanshu"), std::string::npos) << seen.substr(0, 2000);
  EXPECT_LT(seen.find("1.0.1.0/24 via 192.0.2.1"), seen.find("dev lanshu")) << "domestic blocks before the dial";
  EXPECT_TRUE(fs::exists(routeFile("qiaomunetroute.ini")));

  cli.signal(SIGTERM);
  EXPECT_EQ(cli.wait(), 0) << cli.output();
  EXPECT_NE(cli.output().find("已断开代理。"), std::string::npos) << cli.output();
  EXPECT_EQ(routesOnceRestored(), m_before);
}

// A dial that fails after it started, and a tunnel lost after it connected, end as failures that
// take the domestic blocks away again.
TEST_F(NetworkCliTest, AFailedDialAndALostTunnelLeaveTheTableAsBefore) {
  {
    CliChild cli(asUser({kCli, "network", "start", "--foreign", "--node", "不通线路"}));
    EXPECT_EQ(cli.wait(), 1) << cli.output();
    EXPECT_NE(cli.output().find("连接失败：809|"), std::string::npos) << cli.output();
    EXPECT_EQ(routesOnceRestored(), m_before);
  }
  {
    CliChild cli(asUser({kCli, "network", "start", "--foreign", "--node", "日本全局"}));
    ASSERT_TRUE(cli.waitForLine("加速成功！ 加速线路：日本全局", 15s)) << cli.output();
    m_ns->ip({"link", "del", "lanshu"});
    EXPECT_EQ(cli.wait(), 1) << cli.output();
    EXPECT_NE(cli.output().find("连接失败：629|"), std::string::npos) << cli.output();
    EXPECT_EQ(routesOnceRestored(), m_before);
  }
}

TEST_F(NetworkCliTest, AGlobalStartWritesNoRouteFileYetItsStopAppliesTheDeleteList) {
  // A delete list left by an earlier foreign start, for a route this namespace still has.
  m_ns->ip({"route", "add", "203.0.113.0/24", "via", "192.0.2.1", "proto", "static"});
  std::ofstream(routeFile("qiaomunetshanchuroute.ini"))
      << "delete 203.0.113.0 mask 255.255.255.0 default METRIC default IF default\r\n";
  CliChild cli(asUser({kCli, "network", "start", "--global"}));
  ASSERT_TRUE(cli.waitForLine("加速成功！ 延迟：", 15s)) << cli.output();
  EXPECT_FALSE(fs::exists(routeFile("qiaomunetroute.ini")));
  EXPECT_NE(routes().find("default dev lanshu"), std::string::npos);
  EXPECT_EQ(routes().find("1.0.1.0/24"), std::string::npos) << "no domestic block in global mode";
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 0) << cli.output();
  std::string after = routes();
  for (const auto end = std::chrono::steady_clock::now() + 3s;
       after.find("203.0.113.0/24") != std::string::npos && std::chrono::steady_clock::now() < end; after = routes()) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(after.find("203.0.113.0/24"), std::string::npos) << after;
  EXPECT_NE(after.find("default via 192.0.2.1"), std::string::npos) << after;
}

TEST_F(NetworkCliTest, UnknownNodesAndMissingModesAreRefused) {
  CliChild noNode(asUser({kCli, "network", "start", "--global", "--node", "无此线路"}));
  EXPECT_EQ(noNode.wait(), 1);
  CliChild noMode(asUser({kCli, "network", "start"}));
  EXPECT_EQ(noMode.wait(), 2);
  for (const char* mode : {"0", "5", "x", "33"}) {
    CliChild badMode(asUser({kCli, "network", "start", "--global", "--mode", mode}));
    EXPECT_EQ(badMode.wait(), 2) << mode;
  }
  EXPECT_EQ(routesOnceRestored(), m_before);
}

// The mode panel's mode picks the dial's strategy: a node nobody answers gives PPTP's 800 with
// mode 1, L2TP's 809 with mode 2 and also without a mode (the default strategy ends with its
// L2TP/IPsec attempt).
TEST_F(NetworkCliTest, TheModeChoosesTheDialStrategy) {
  for (const auto& [mode, code] : {std::pair<const char*, const char*>{nullptr, "809"}, {"2", "809"}, {"1", "800"}}) {
    std::vector<std::string> argv = {kCli, "network", "start", "--global", "--node", "不通线路"};
    if (mode != nullptr) argv.insert(argv.end(), {"--mode", mode});
    CliChild cli(asUser(argv));
    EXPECT_EQ(cli.wait(), 1) << cli.output();
    EXPECT_NE(cli.output().find(std::string("连接失败：") + code + "|"), std::string::npos)
        << (mode ? mode : "no mode") << ": " << cli.output();
  }
  EXPECT_EQ(routesOnceRestored(), m_before);
}

}  // namespace
}  // namespace lanshu::tunnel
