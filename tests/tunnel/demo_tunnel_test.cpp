// The demo tunnel facility through the dialler, inside test network namespaces: the states of a
// dial, a real TUN interface with its addresses, ICMP answers through it measured by the client's
// own prober, the default-route option, a link lost when the interface is removed, and hang-up.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/adapters.h"
#include "platform/icmp_probe.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "support/netns.h"
#include "text/gbk.h"
#include "tunnel/dial.h"

namespace lanshu::tunnel {
namespace {

using namespace std::chrono_literals;
using text::gbk;

struct Seen {
  std::string text;
  DialState state;
  bool operator==(const Seen&) const = default;
};

class Recorder {
 public:
  TunnelObserver observer() {
    return [this](const TunnelEvent& event) {
      std::lock_guard lock(m_mutex);
      m_seen.push_back({event.text(), event.state()});
      m_changed.notify_all();
    };
  }
  bool waitFor(DialState state, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
      return std::any_of(m_seen.begin(), m_seen.end(), [&](const Seen& s) { return s.state == state; });
    });
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Seen> m_seen;
};

std::vector<Seen> progress(std::initializer_list<const char*> texts) {
  std::vector<Seen> out;
  for (const char* t : texts) out.push_back({gbk(t), DialState::Progress});
  return out;
}

std::vector<Seen> join(std::vector<Seen> a, const std::vector<Seen>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The states a pppd dial reports up to "Authenticate", and on to Connected.
const std::vector<Seen> kToAuthenticate =
    progress({"正在打开端口", "端口打开", "正在连接设备", "设备已连接上", "所有设备已连接上", "开始认证"});
const std::vector<Seen> kToConnected =
    join(join(kToAuthenticate, progress({"认证通过", "连接中请等待...", "连接中请等待...", "连接中请等待..."})),
         {{gbk("连接成功"), DialState::Connected}});

std::string run(const testing::NetNamespace& ns, const std::vector<std::string>& argv) {
  std::string out;
  ns.run(argv, &out);
  return out;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// Whether this process runs where the facility must refuse: outside every namespace made with
// `ip netns add`.
bool inUnnamedNamespace() {
  struct stat mine {};
  if (::stat("/proc/thread-self/ns/net", &mine) != 0) return false;
  std::error_code error;
  for (const auto& named : std::filesystem::directory_iterator("/run/netns", error)) {
    struct stat st {};
    if (::stat(named.path().c_str(), &st) == 0 && st.st_ino == mine.st_ino && st.st_dev == mine.st_dev) return false;
  }
  struct stat machine {};
  return ::stat("/proc/1/ns/net", &machine) != 0 || (machine.st_ino == mine.st_ino && machine.st_dev == mine.st_dev);
}

constexpr const char* kNode = "127.0.0.11";

class DemoTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LANSHU_REQUIRE_NETNS();
    platform::DemoTunnelConfig config;
    config.stepPause = 10ms;
    config.echoDelayMs = {{kNode, 40.0}};
    config.jitterMs = 3.0;
    config.failures = {{"127.0.0.15", 691}, {"127.0.0.16", 734}};
    m_facility = platform::MakeDemoTunnelFacility(config);
    m_dialler = std::make_unique<Dialler>(*m_facility, [](int) {});
  }
  void TearDown() override {
    if (!m_facility) return;
    m_dialler->HangUpTunnel();
    m_dialler.reset();   // first: a dial ending now must not call into a dialler being destroyed
    m_facility.reset();  // hangs up and joins every dial
  }
  static VpnEntryRequest request(const std::string& server, std::uint32_t strategy = 1, bool routeAll = false) {
    VpnEntryRequest r;
    r.entryName = "lanshu";
    r.serverAddress = server;
    r.userName = "player";
    r.password = "pw";
    r.vpnStrategy = strategy;
    r.routeAllTraffic = routeAll;
    return r;
  }
  // Dials from a thread inside `ns` (the facility works in the namespace of the dialling thread).
  ConnectResult dialIn(const testing::NetNamespace& ns, const VpnEntryRequest& r, Recorder& recorder) {
    testing::NetNamespace::Enter inside(ns);
    return m_dialler->ConnectTunnel(r, recorder.observer());
  }
  static int probeIn(const testing::NetNamespace& ns, const std::string& address) {
    testing::NetNamespace::Enter inside(ns);
    return platform::ProbeNode(address);
  }
  static std::string interfaceOf(const testing::NetNamespace& ns) {
    std::string out;
    return ns.run({"ip", "-4", "-o", "addr", "show", "dev", "lanshu"}, &out) == 0 ? out : std::string();
  }
  static bool interfaceExists(const testing::NetNamespace& ns) {
    return ns.run({"ip", "link", "show", "dev", "lanshu"}) == 0;
  }

  std::unique_ptr<TunnelFacility> m_facility;
  std::unique_ptr<Dialler> m_dialler;
};

TEST_F(DemoTunnelTest, DialBringsUpTheInterfaceAndTheNodeAnswersThroughItUntilHangUp) {
  testing::NetNamespace ns("demo");
  ASSERT_TRUE(ns.ok());
  ns.run({"sysctl", "-q", "-w", "net.ipv4.ping_group_range=1 0"});  // raw sockets: root's probe
  EXPECT_LT(probeIn(ns, kNode), 5) << "before the dial the node is plain loopback";
  Recorder recorder;
  ASSERT_TRUE(dialIn(ns, request(kNode), recorder).underWay);
  ASSERT_TRUE(recorder.waitFor(DialState::Connected, 3s));
  EXPECT_EQ(recorder.seen(), kToConnected);
  EXPECT_NE(interfaceOf(ns).find("inet 10.8.0.7 peer 10.8.0.1/32"), std::string::npos) << interfaceOf(ns);
  {
    testing::NetNamespace::Enter inside(ns);
    EXPECT_EQ(platform::TunnelAddress("lanshu"), "10.8.0.7");
  }

  // The node's echo takes the tunnel and its delay, varying by the jitter; other loopback
  // addresses stay where they were.
  std::set<int> seen;
  for (int i = 0; i < 8; ++i) {
    const int ms = probeIn(ns, kNode);
    EXPECT_GE(ms, 37);
    EXPECT_LE(ms, 90);  // the delay plus jitter, with room for a busy machine
    seen.insert(ms);
  }
  EXPECT_GE(seen.size(), 2u) << "the latency varies from probe to probe";
  EXPECT_LT(probeIn(ns, "127.0.0.12"), 5);
  EXPECT_NE(run(ns, {"ip", "route", "show", "table", "local", kNode}).find("dev lanshu"), std::string::npos);

  const std::size_t before = recorder.seen().size();
  m_dialler->HangUpTunnel();
  EXPECT_TRUE(waitUntil([&] { return !interfaceExists(ns); }, 2s)) << "hang-up removes the interface";
  EXPECT_LT(probeIn(ns, kNode), 5) << "and the node's route with it";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.seen().size(), before) << "nothing is reported after a hang-up";

  // The next dial finds the name free again. A node on an address of the namespace's own (the
  // back end's 127.0.0.1) connects too, but that address is never taken from the loopback.
  Recorder again;
  ASSERT_TRUE(dialIn(ns, request("127.0.0.1"), again).underWay);
  ASSERT_TRUE(again.waitFor(DialState::Connected, 3s));
  EXPECT_EQ(run(ns, {"ip", "route", "show", "table", "local", "127.0.0.1"}),
            "local 127.0.0.1 dev lo proto kernel scope host src 127.0.0.1 \n");
  EXPECT_LT(probeIn(ns, "127.0.0.1"), 5);
}

TEST_F(DemoTunnelTest, DefaultRouteOptionRoutesAllTrafficAndRemovingTheInterfaceLosesTheLink) {
  testing::NetNamespace ns("dflt");
  ASSERT_TRUE(ns.ok());
  ns.ip({"link", "add", "uplink0", "type", "veth", "peer", "name", "uplink1"});
  ns.ip({"addr", "add", "10.99.0.2/24", "dev", "uplink0"});
  ns.ip({"link", "set", "uplink0", "up"});
  ns.ip({"link", "set", "uplink1", "up"});
  ns.ip({"route", "add", "default", "via", "10.99.0.1", "metric", "50"});
  const std::string original = run(ns, {"ip", "route", "show", "default"});
  ASSERT_NE(original.find("via 10.99.0.1"), std::string::npos);

  struct Case {
    const char* what;
    bool routeAll;
  };
  for (const Case c : {Case{"split routing", false}, Case{"all traffic", true}}) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    ASSERT_TRUE(dialIn(ns, request(kNode, 1, c.routeAll), recorder).underWay);
    ASSERT_TRUE(recorder.waitFor(DialState::Connected, 3s));
    const std::string during = run(ns, {"ip", "route", "show", "default"});
    if (c.routeAll) {
      EXPECT_EQ(during, "default dev lanshu proto static scope link \n");
    } else {
      EXPECT_EQ(during, original);
    }
    // Someone else removes the interface: the link is lost, reported as a pppd link that ends.
    ns.ip({"link", "del", "lanshu"});
    ASSERT_TRUE(recorder.waitFor(DialState::Idle, 3s));
    EXPECT_EQ(recorder.seen(), join(kToConnected, {{gbk("断开连接"), DialState::Idle}}));
    EXPECT_EQ(m_dialler->dialState(), DialState::Idle);
    EXPECT_TRUE(waitUntil(
        [&] {
          return run(ns, {"ip", "route", "show", "default"}) == original;
        },
        2s))
        << "the default route is back: " << run(ns, {"ip", "route", "show", "default"});
    m_dialler->HangUpTunnel();
  }
}

TEST_F(DemoTunnelTest, FailuresCarryTheRealFacilitysCodes) {
  testing::NetNamespace ns("fail");
  ASSERT_TRUE(ns.ok());
  const auto toConnectDevice = progress({"正在打开端口", "端口打开", "正在连接设备"});
  const auto toNetwork = join(kToAuthenticate, progress({"认证通过", "连接中请等待...", "连接中请等待..."}));
  struct Case {
    const char* what;
    std::string server;
    std::uint32_t strategy;
    bool nameTaken;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"no demo server there (PPTP)", "10.1.2.3", 1, false,
       join(toConnectDevice, {{"800|" + gbk("无法建立 VPN 连接：VPN 服务器无法访问。"), DialState::Failed}})},
      {"no demo server there (L2TP/IPsec)", "10.1.2.3", 3, false,
       join(toConnectDevice,
            {{"809|" + gbk("无法建立与 VPN 服务器的网络连接，远程服务器未响应。"), DialState::Failed}})},
      {"configured: wrong password", "127.0.0.15", 1, false,
       join(kToAuthenticate, {{"691|" + gbk("由于用户名或密码无效而拒绝访问。"), DialState::Failed}})},
      {"configured: negotiation failed", "127.0.0.16", 1, false,
       join(toNetwork, {{"734|" + gbk("PPP 链路控制协议被终止。"), DialState::Failed}})},
      {"the interface name is taken", kNode, 1, true,
       join(toNetwork, {{"602|" + gbk("指定的端口已经打开。"), DialState::Failed}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.nameTaken) ns.ip({"link", "add", "lanshu", "type", "veth", "peer", "name", "lanshu-peer"});
    Recorder recorder;
    ASSERT_TRUE(dialIn(ns, request(c.server, c.strategy), recorder).underWay);
    ASSERT_TRUE(recorder.waitFor(DialState::Failed, 3s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.seen(), c.expected);
    m_dialler->HangUpTunnel();
    if (c.nameTaken) {
      EXPECT_TRUE(interfaceExists(ns)) << "someone else's interface is left alone";
      ns.ip({"link", "del", "lanshu"});
    }
  }
  // A server that is not a dotted address is refused at once.
  Recorder recorder;
  const ConnectResult named = dialIn(ns, request("vpn.example"), recorder);
  EXPECT_FALSE(named.underWay);
  EXPECT_EQ(named.errorText, gbk("错误代码：") + "868");
}

TEST_F(DemoTunnelTest, RefusesToDialInTheMachinesOwnNamespace) {
  if (!inUnnamedNamespace()) GTEST_SKIP() << "this test process runs inside a namespace of its own";
  Recorder recorder;
  const ConnectResult r = m_dialler->ConnectTunnel(request(kNode), recorder.observer());
  EXPECT_FALSE(r.underWay);
  EXPECT_EQ(r.errorText, gbk("错误代码：") + "633");
  EXPECT_EQ(platform::FirstIpv4OfInterface("lanshu"), "") << "nothing was brought up here";
}

// Another process of the client (lanshu-cli hangup) ends the demo link by removing its interface.
TEST_F(DemoTunnelTest, DisconnectByEntryNameFromAnotherFacilityRemovesTheInterface) {
  testing::NetNamespace ns("disc");
  ASSERT_TRUE(ns.ok());
  Recorder recorder;
  ASSERT_TRUE(dialIn(ns, request(kNode), recorder).underWay);
  ASSERT_TRUE(recorder.waitFor(DialState::Connected, 3s));
  {
    testing::NetNamespace::Enter inside(ns);
    platform::MakeDemoTunnelFacility()->disconnectEntry("lanshu");
  }
  ASSERT_TRUE(recorder.waitFor(DialState::Idle, 3s));
  EXPECT_EQ(recorder.seen().back(), (Seen{gbk("断开连接"), DialState::Idle}));
  EXPECT_FALSE(interfaceExists(ns));
}

// The service configuration's choice, logged at start; only "demo" gives the demo tunnel.
TEST(DemoTunnelChoice, OnlyDemoSelectsItAndTheChoiceIsLogged) {
  std::string logged;
  log::setSink([&](const log::Record& r) { logged += std::string(r.message) + "\n"; });
  const platform::Paths folders = platform::ComputePaths();
  const auto demo = platform::MakeConfiguredTunnelFacility("demo", folders);
  const auto usual = platform::MakeConfiguredTunnelFacility("", folders);
  const auto unknown = platform::MakeConfiguredTunnelFacility("Demo", folders);
  log::setSink({});
  ASSERT_TRUE(demo && usual && unknown);
  EXPECT_NE(logged.find("tunnel facility: demo"), std::string::npos) << logged;
  EXPECT_NE(logged.find("unknown kind \"Demo\""), std::string::npos) << logged;
  EXPECT_EQ(logged.find("tunnel facility: demo"), logged.rfind("tunnel facility: demo")) << logged;
  // Both refuse a name that cannot name an interface before anything starts.
  TunnelPlan plan;
  plan.entryName = "has space";
  plan.server = "127.0.0.11";
  for (const auto* facility : {&demo, &usual}) {
    bool told = false;
    const auto refused = (*facility)->connect(plan, [&](const TunnelEvent&) { told = true; });
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.error().code, kUnusableEntryName);
    EXPECT_FALSE(told);
  }
}

}  // namespace
}  // namespace lanshu::tunnel
