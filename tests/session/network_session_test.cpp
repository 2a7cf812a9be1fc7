// The network acceleration session through the recording window port and a recording facility:
// the status-line texts, the toggle's faces, the route lists around the dial, the lost tunnel and
// the automatic node change with its wait injected.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "base/workers.h"
#include "nodes/current_nodes.h"
#include "session/network_session.h"
#include "support/recording_window_port.h"
#include "support/tunnel/recording_tunnel_facility.h"
#include "text/gbk.h"
#include "tunnel/dial.h"
#include "tunnel/network_button.h"
#include "tunnel/route_files.h"
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::session {
namespace {

using tunnel::NetworkButton;
using tunnel::NetworkModeButton;

template <class Pred>
bool eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The node change's wait, held until the test lets it go.
struct HeldWait {
  std::mutex m;
  std::condition_variable_any cv;
  std::vector<int> asked;
  int released = 0;
  void operator()(int ms, std::stop_token stop) {
    std::unique_lock lock(m);
    asked.push_back(ms);
    const int mine = static_cast<int>(asked.size());
    cv.wait(lock, stop, [&] { return released >= mine; });
  }
  void release() {
    std::lock_guard lock(m);
    ++released;
    cv.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return asked.size();
  }
};

// Counts up: every line comes up in turn.
struct CountingRandom : Random {
  int next = 0;
  int below(int bound) override { return next++ % bound; }
};

class NetworkSessionTest : public ::testing::Test {
 public:
  NetworkSessionTest() : dialler(facility, [](int) {}) {
    nodes.setCurrentNetworkNode({text::gbk("北京1"), "127.0.0.9", "nu", "np", "0"});
    state.NetworkVpnStrategy.store(7);
  }
  ~NetworkSessionTest() override { workers.stopAll(); }

  void make() {
    NetworkSessionParts parts;
    parts.port = &port;
    parts.dialler = &dialler;
    parts.nodes = &nodes;
    parts.acceleration = &state;
    parts.workers = &workers;
    parts.random = &random;
    parts.dialRequest = [this](const nodes::NetworkNode& node, std::int32_t strategy) {
      auto request = tunnel::NetworkVpnEntryRequest(node.address, node.userName, node.password,
                                                    static_cast<std::uint32_t>(strategy), "/private/");
      std::lock_guard lock(m);
      requests.push_back(request);
      events.push_back("dial " + node.address);
      return request;
    };
    parts.writeForeignRouteFiles = [this] {
      std::lock_guard lock(m);
      events.push_back("write foreign");
      return routeWriteWorks;
    };
    parts.applyRouteFile = [this](const std::string& name) {
      std::lock_guard lock(m);
      events.push_back("apply " + name);
    };
    parts.probe = [](const std::string&) { return 42; };
    parts.tunnelAddress = [this] {
      std::lock_guard lock(m);
      ++addressAsked;
      return tunnelAddress;
    };
    parts.watchIntervalMs = 1;
    parts.wait = [this](int ms, std::stop_token stop) {
      if (ms == 1) {  // the link watch
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
      }
      wait(ms, stop);
    };
    session = std::make_unique<NetworkSession>(std::move(parts));
  }

  std::vector<std::string> takeEvents() {
    std::lock_guard lock(m);
    return std::exchange(events, {});
  }
  std::string status() { return port.textUtf8("标签_网络节点"); }
  NetworkButton face() { return state.networkButton.load(); }
  bool dialled() {
    std::lock_guard lock(m);
    for (const auto& e : events)
      if (e.rfind("dial", 0) == 0) return true;
    return false;
  }
  void startAndConnect() {
    session->ToggleNetworkAcceleration();
    ASSERT_TRUE(eventually([&] { return status() == "正在连接服务器..."; })) << status();
    facility.notifier(tunnel::kRascsConnected, 0);
    // Connected is handled on a worker of the session's, not on the facility's thread.
    ASSERT_TRUE(eventually([&] { return state.NetworkMode.load() == 1; }));
  }

  testing::RecordingWindowPort port;
  testing::RecordingTunnelFacility facility;
  tunnel::Dialler dialler;
  nodes::CurrentNodes nodes;
  tunnel::AccelerationState state;
  CountingRandom random;
  HeldWait wait;
  std::mutex m;
  std::vector<std::string> events;
  std::vector<tunnel::VpnEntryRequest> requests;
  bool routeWriteWorks = true;
  std::string tunnelAddress = "10.8.0.7";
  int addressAsked = 0;
  base::Workers workers;
  std::unique_ptr<NetworkSession> session;
};

TEST_F(NetworkSessionTest, ForeignStartRoutesDomesticBlocksFirstAndItsStopDeletesThem) {
  state.selectedNetworkMode.store(NetworkModeButton::Foreign);
  make();
  startAndConnect();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"write foreign", "apply qiaomunetroute.ini", "dial 127.0.0.9"}));
  EXPECT_EQ(status(), "加速成功！ 延迟：42");
  EXPECT_EQ(face(), NetworkButton::Stop);
  EXPECT_EQ(port.picture("超级按钮_启动代理"), "btn_stop_proxy");
  EXPECT_TRUE(port.isEnabled("超级按钮_启动代理"));
  EXPECT_EQ(port.textUtf8("托盘图标"), "加速成功！ 加速线路：北京1");
  // The request: default route through the tunnel, the mode's strategy, the password as key too.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].routeAllTraffic);
  EXPECT_EQ(requests[0].vpnStrategy, 7u);
  EXPECT_EQ(requests[0].preSharedKey, "np");
  EXPECT_EQ(requests[0].password, "np");

  session->ToggleNetworkAcceleration();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini"}));
  EXPECT_EQ(status(), "已断开代理。");
  EXPECT_EQ(face(), NetworkButton::Start);
  EXPECT_EQ(port.picture("超级按钮_启动代理"), "btn_start_proxy");
  EXPECT_EQ(state.NetworkMode.load(), 0);
}

TEST_F(NetworkSessionTest, GlobalStartWritesNoRoutesYetItsStopAppliesTheDeleteList) {
  make();
  startAndConnect();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"dial 127.0.0.9"}));
  EXPECT_TRUE(session->stopFromTray());
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini"}));
  EXPECT_FALSE(session->stopFromTray()) << "nothing runs any more";
}

TEST_F(NetworkSessionTest, RefusalsAndGuardsLeaveTheToggleUsable) {
  make();
  // No node chosen.
  nodes.setCurrentNetworkNode({});
  session->ToggleNetworkAcceleration();
  EXPECT_EQ(port.messages, (std::vector<std::string>{"请选择节点"}));
  EXPECT_EQ(workers.count(), 0u);

  // The entry is refused: the reason, and the start faces enabled again.
  nodes.setCurrentNetworkNode({"n", "127.0.0.9", "u", "p", "0"});
  facility.propertiesResult = 87;
  session->ToggleNetworkAcceleration();
  ASSERT_TRUE(eventually([&] { return status() == "创建连接失败：无法创建VPN连接"; })) << status();
  EXPECT_TRUE(eventually([&] { return face() == NetworkButton::Start && port.isEnabled("超级按钮_启动代理"); }));

  // The foreign add list cannot be written: no dial, the button untouched.
  facility.propertiesResult = 0;
  state.selectedNetworkMode.store(NetworkModeButton::Foreign);
  routeWriteWorks = false;
  takeEvents();
  session->ToggleNetworkAcceleration();
  ASSERT_TRUE(eventually([&] { return status() == "连接失败：写路由表失败！"; })) << status();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"write foreign"}));
  EXPECT_EQ(face(), NetworkButton::Start);

  // While a start is under way the button is disabled and a click does nothing.
  routeWriteWorks = true;
  session->ToggleNetworkAcceleration();
  ASSERT_TRUE(eventually([&] { return status() == "正在连接服务器..."; }));
  EXPECT_EQ(face(), NetworkButton::Busy);
  EXPECT_FALSE(port.isEnabled("超级按钮_启动代理"));
  takeEvents();
  session->ToggleNetworkAcceleration();
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
}

TEST_F(NetworkSessionTest, AFailedDialOrALostTunnelEndsAsAFailureWithTheDeleteList) {
  struct Case {
    const char* name;
    std::function<void(NetworkSessionTest&)> breakIt;
    const char* statusPrefix;
  };
  const Case cases[] = {
      {"failed dial", [](NetworkSessionTest& t) { t.facility.notifier(0, 691); }, "连接失败：691|"},
      {"link down after connected",
       [](NetworkSessionTest& t) {
         t.facility.notifier(tunnel::kRascsConnected, 0);
         t.facility.notifier(tunnel::kRascsDisconnected, 0);
       },
       "连接失败：629|"},
      {"interface gone",
       [](NetworkSessionTest& t) {
         {
           std::lock_guard lock(t.m);
           t.addressAsked = 0;
         }
         t.facility.notifier(tunnel::kRascsConnected, 0);
         ASSERT_TRUE(eventually([&] {
           std::lock_guard lock(t.m);
           return t.addressAsked > 0;
         }));  // the watch has seen the interface
         std::lock_guard lock(t.m);
         t.tunnelAddress.clear();
       },
       "连接失败：629|"},
  };
  state.selectedNetworkMode.store(NetworkModeButton::Foreign);
  make();
  for (const auto& c : cases) {
    {
      std::lock_guard lock(m);
      tunnelAddress = "10.8.0.7";
    }
    session->ToggleNetworkAcceleration();
    ASSERT_TRUE(eventually([&] { return status() == "正在连接服务器..."; })) << c.name;
    takeEvents();
    facility.calls.clear();
    c.breakIt(*this);
    ASSERT_TRUE(eventually([&] { return status().rfind(c.statusPrefix, 0) == 0; })) << c.name << ": " << status();
    EXPECT_TRUE(eventually([&] { return face() == NetworkButton::Start; })) << c.name;
    EXPECT_TRUE(port.isEnabled("超级按钮_启动代理")) << c.name;
    EXPECT_EQ(state.NetworkMode.load(), 0) << c.name;
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini"})) << c.name;
    EXPECT_NE(std::find(facility.calls.begin(), facility.calls.end(), "hangUp 41"), facility.calls.end()) << c.name;
  }
}

// An IKEv2 link has no interface of its own here: the watch never finds one, and that is no loss.
TEST_F(NetworkSessionTest, ALinkWithoutAnInterfaceStaysUpUntilTheFacilitySaysOtherwise) {
  {
    std::lock_guard lock(m);
    tunnelAddress.clear();
  }
  make();
  startAndConnect();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return addressAsked >= 20;
  }));
  EXPECT_EQ(state.NetworkMode.load(), 1);
  EXPECT_EQ(status().rfind("加速成功！", 0), 0u) << status();
  facility.notifier(tunnel::kRascsDisconnected, 0);
  EXPECT_TRUE(eventually([&] { return status().rfind("连接失败：629|", 0) == 0; })) << status();
  EXPECT_EQ(state.NetworkMode.load(), 0);
}

TEST_F(NetworkSessionTest, TheNodeChangeRunsOncePerConnectionAfterItsInterval) {
  nodes.setKeptNetworkListText(text::gbk("s||127.0.0.3||u||p||1080\r\n上海2||127.0.0.4||u2||p2||0\r\n"));
  make();

  // "0": no loop.
  startAndConnect();
  EXPECT_FALSE(session->loopRunning());
  session->ToggleNetworkAcceleration();

  // "5": one wait of five minutes, then a stop, the draw and a new start.
  session->setAutoChangeInterval("5");
  startAndConnect();
  ASSERT_TRUE(eventually([&] { return wait.count() == 1; }));
  EXPECT_EQ(wait.asked[0], 300000);
  facility.notifier(tunnel::kRascsConnected, 0);  // a second report of the same connection
  takeEvents();
  wait.release();
  ASSERT_TRUE(eventually([&] { return !session->loopRunning(); }));
  ASSERT_TRUE(eventually([&] { return status() == "正在连接服务器..."; })) << status();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini", "dial 127.0.0.4"}));
  EXPECT_EQ(port.textUtf8("标签_网络节点名称"), "上海2");
  EXPECT_EQ(wait.count(), 1u) << "one change per connection";
  // The new connection starts a new loop.
  facility.notifier(tunnel::kRascsConnected, 0);
  ASSERT_TRUE(eventually([&] { return wait.count() == 2; }));

  // A hand stop while the loop waits: after the wait, no change.
  session->ToggleNetworkAcceleration();
  takeEvents();
  wait.release();
  ASSERT_TRUE(eventually([&] { return !session->loopRunning(); }));
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
  EXPECT_EQ(status(), "已断开代理。");
}

TEST_F(NetworkSessionTest, AnIntervalThatIsNoNumberChangesRightAfterConnecting) {
  nodes.setKeptNetworkListText(text::gbk("上海2||127.0.0.4||u2||p2||0\r\n"));
  make();
  for (const char* interval : {"", "abc"}) {
    session->setAutoChangeInterval(interval);
    startAndConnect();
    ASSERT_TRUE(eventually([&] { return wait.count() >= 1 && wait.asked.back() == 0; })) << interval;
    wait.release();
    ASSERT_TRUE(eventually([&] { return status() == "正在连接服务器..."; })) << interval;
    facility.notifier(0, 691);  // let the restarted dial fail, so the next round starts clean
    ASSERT_TRUE(eventually([&] { return face() == NetworkButton::Start && !session->loopRunning(); }));
  }
}

}  // namespace
}  // namespace lanshu::session
