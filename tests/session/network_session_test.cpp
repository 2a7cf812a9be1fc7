// The network acceleration session on a strand whose clock the test moves (ManualSessionHost), its
// views shown by the network page's presenter on the recording window port, and a recording
// facility whose notifications the test plays: the status-line texts, the toggle's faces, the route
// lists around the dial, the lost tunnel and the automatic node change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "nodes/current_nodes.h"
#include "session/network_session.h"
#include "shell/network_page.h"
#include "support/manual_session_host.h"
#include "support/recording_window_port.h"
#include "support/tunnel/recording_tunnel_facility.h"
#include "text/gbk.h"
#include "tunnel/dial.h"
#include "tunnel/route_files.h"
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::session {
namespace {

using tunnel::NetworkButton;
using tunnel::NetworkModeButton;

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
  ~NetworkSessionTest() override { session.reset(); }

  void make() {
    session.reset();
    NetworkSessionParts parts;
    parts.host = &host;
    parts.dialler = &dialler;
    parts.nodes = &nodes;
    parts.acceleration = &state;
    parts.random = &random;
    parts.services.dialRequest = [this](const nodes::NetworkNode& node, std::int32_t strategy) {
      auto request = tunnel::NetworkVpnEntryRequest(node.address, node.userName, node.password,
                                                    static_cast<std::uint32_t>(strategy), "/private/");
      std::lock_guard lock(m);
      requests.push_back(request);
      events.push_back("dial " + node.address);
      return request;
    };
    parts.services.writeForeignRouteFiles = [this] {
      std::lock_guard lock(m);
      events.push_back("write foreign");
      return routeWriteWorks;
    };
    parts.services.applyRouteFile = [this](const std::string& name) {
      const bool up = tunnelPresent();
      std::lock_guard lock(m);
      events.push_back("apply " + name + (up ? " (tunnel still up)" : ""));
    };
    parts.services.probe = [](const std::string&) { return 42; };
    // The interface exists while the dial is up (and the test has not taken it away).
    parts.services.tunnelAddress = [this] {
      const bool up = tunnelPresent();
      std::lock_guard lock(m);
      ++addressAsked;
      return up ? tunnelAddress : std::string();
    };
    session = std::make_unique<NetworkSession>(std::move(parts));
    session->subscribe([this](const NetworkSessionView& view) { presenter.show(view); });
  }

  // The tunnel's interface: there while the dial is up, or while a slow teardown lingers.
  bool tunnelPresent() {
    const bool up = dialler.dialState() == tunnel::DialState::Connected;
    std::lock_guard lock(m);
    return (up || linger) && !tunnelAddress.empty();
  }

  // Waits for the session's worker and runs on the strand what it posted, until both are idle.
  void settle() {
    // A worker posts its result before it counts as idle: once it is idle, what it posted is there.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      while (session->workersRunning() > 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!host.hasReady()) return;
      host.runReady();
    }
  }
  void toggle() {
    session->ToggleNetworkAcceleration();
    settle();
  }
  // The facility's thread reports (this test's thread plays it); the strand handles it.
  void notify(std::uint32_t rasState, std::uint32_t error = 0) {
    facility.notifier(rasState, error);
    settle();
  }

  std::vector<std::string> takeEvents() {
    std::lock_guard lock(m);
    return std::exchange(events, {});
  }
  std::string status() { return port.textUtf8("标签_网络节点"); }
  NetworkButton face() { return state.networkButton.load(); }
  void startAndConnect() {
    toggle();
    ASSERT_EQ(status(), "正在连接服务器...");
    notify(tunnel::kRascsConnected);
    ASSERT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::Tunnel);
  }

  testing::RecordingWindowPort port;
  shell::NetworkPagePresenter presenter{port};
  testing::ManualSessionHost host;
  testing::RecordingTunnelFacility facility;
  tunnel::Dialler dialler;
  nodes::CurrentNodes nodes;
  tunnel::AccelerationState state;
  CountingRandom random;
  std::mutex m;
  std::vector<std::string> events;
  std::vector<tunnel::VpnEntryRequest> requests;
  bool routeWriteWorks = true;
  bool linger = false;
  std::string tunnelAddress = "10.8.0.7";
  int addressAsked = 0;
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

  toggle();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini"}));
  EXPECT_EQ(status(), "已断开代理。");
  EXPECT_EQ(face(), NetworkButton::Start);
  EXPECT_EQ(port.picture("超级按钮_启动代理"), "btn_start_proxy");
  EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::Off);
}

TEST_F(NetworkSessionTest, GlobalStartWritesNoRoutesYetItsStopAppliesTheDeleteList) {
  make();
  startAndConnect();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"dial 127.0.0.9"}));
  EXPECT_TRUE(session->stopFromTray());
  settle();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini"}));
  EXPECT_FALSE(session->stopFromTray()) << "nothing runs any more";
}

TEST_F(NetworkSessionTest, RefusalsAndGuardsLeaveTheToggleUsable) {
  make();
  // No node chosen.
  nodes.setCurrentNetworkNode({});
  toggle();
  EXPECT_EQ(port.messages, (std::vector<std::string>{"请选择节点"}));
  EXPECT_TRUE(takeEvents().empty());

  // The entry is refused: the reason, and the start faces enabled again.
  nodes.setCurrentNetworkNode({"n", "127.0.0.9", "u", "p", "0"});
  facility.propertiesResult = 87;
  toggle();
  EXPECT_EQ(status(), "创建连接失败：无法创建VPN连接");
  EXPECT_EQ(face(), NetworkButton::Start);
  EXPECT_TRUE(port.isEnabled("超级按钮_启动代理"));

  // The foreign add list cannot be written: no dial, the button untouched.
  facility.propertiesResult = 0;
  state.selectedNetworkMode.store(NetworkModeButton::Foreign);
  routeWriteWorks = false;
  takeEvents();
  toggle();
  EXPECT_EQ(status(), "连接失败：写路由表失败！");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"write foreign"}));
  EXPECT_EQ(face(), NetworkButton::Start);

  // While a start is under way the button is disabled and a click does nothing.
  routeWriteWorks = true;
  toggle();
  EXPECT_EQ(status(), "正在连接服务器...");
  EXPECT_EQ(face(), NetworkButton::Busy);
  EXPECT_FALSE(port.isEnabled("超级按钮_启动代理"));
  takeEvents();
  toggle();
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
}

TEST_F(NetworkSessionTest, AFailedDialOrALostTunnelEndsAsAFailureWithTheDeleteList) {
  struct Case {
    const char* name;
    std::function<void(NetworkSessionTest&)> breakIt;
    const char* statusPrefix;
  };
  const Case cases[] = {
      {"failed dial", [](NetworkSessionTest& t) { t.notify(0, 691); }, "连接失败：691|"},
      {"link down after connected",
       [](NetworkSessionTest& t) {
         t.notify(tunnel::kRascsConnected);
         t.notify(tunnel::kRascsDisconnected);
       },
       "连接失败：629|"},
      {"interface gone",
       [](NetworkSessionTest& t) {
         t.notify(tunnel::kRascsConnected);
         t.host.advance(1000);  // the watch sees the interface
         t.settle();
         {
           std::lock_guard lock(t.m);
           t.tunnelAddress.clear();
         }
         t.host.advance(1000);
         t.settle();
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
    toggle();
    ASSERT_EQ(status(), "正在连接服务器...") << c.name;
    takeEvents();
    facility.calls.clear();
    c.breakIt(*this);
    ASSERT_EQ(status().rfind(c.statusPrefix, 0), 0u) << c.name << ": " << status();
    EXPECT_EQ(face(), NetworkButton::Start) << c.name;
    EXPECT_TRUE(port.isEnabled("超级按钮_启动代理")) << c.name;
    EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::Off) << c.name;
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
  for (int second = 0; second < 20; ++second) {
    host.advance(1000);
    settle();
  }
  {
    std::lock_guard lock(m);
    EXPECT_GE(addressAsked, 20);
  }
  EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::Tunnel);
  EXPECT_EQ(status().rfind("加速成功！", 0), 0u) << status();
  notify(tunnel::kRascsDisconnected);
  EXPECT_EQ(status().rfind("连接失败：629|", 0), 0u) << status();
  EXPECT_EQ(state.NetworkMode.load(), tunnel::NetworkMode::Off);
}

TEST_F(NetworkSessionTest, TheNodeChangeRunsOncePerConnectionAfterItsInterval) {
  nodes.setKeptNetworkListText(text::gbk("s||127.0.0.3||u||p||1080\r\n上海2||127.0.0.4||u2||p2||0\r\n"));
  make();

  // "0": no loop.
  startAndConnect();
  EXPECT_FALSE(session->loopRunning());
  toggle();

  // "5": five minutes of the strand's clock, then a stop, the pick and a new start.
  session->setAutoChangeInterval("5");
  startAndConnect();
  EXPECT_TRUE(session->loopRunning());
  notify(tunnel::kRascsConnected);  // a second report of the same connection
  takeEvents();
  host.advance(299999);
  settle();
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
  host.advance(1);
  settle();
  EXPECT_FALSE(session->loopRunning());
  EXPECT_EQ(status(), "正在连接服务器...");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini", "dial 127.0.0.4"}));
  EXPECT_EQ(port.textUtf8("标签_网络节点名称"), "上海2");
  // The new connection starts a new loop.
  notify(tunnel::kRascsConnected);
  EXPECT_TRUE(session->loopRunning());

  // A hand stop while the loop waits: at its time, no change.
  toggle();
  takeEvents();
  host.advance(300000);
  settle();
  EXPECT_FALSE(session->loopRunning());
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
  EXPECT_EQ(status(), "已断开代理。");
}

TEST_F(NetworkSessionTest, AnIntervalThatIsNoNumberChangesRightAfterConnecting) {
  nodes.setKeptNetworkListText(text::gbk("上海2||127.0.0.4||u2||p2||0\r\n"));
  make();
  for (const char* interval : {"", "abc"}) {
    session->setAutoChangeInterval(interval);
    toggle();
    takeEvents();
    notify(tunnel::kRascsConnected);
    // Connected, then at once the change: stop, the pick, the new dial.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini", "dial 127.0.0.4"}))
        << interval;
    ASSERT_EQ(status(), "正在连接服务器...") << interval;
    notify(0, 691);  // let the restarted dial fail, so the next round starts clean
    EXPECT_EQ(face(), NetworkButton::Start);
    EXPECT_FALSE(session->loopRunning());
  }
}

TEST_F(NetworkSessionTest, ALongIntervalWaitsItsFullLength) {
  // 35792 minutes is past what 32 bits of milliseconds hold: the wait must not wrap to a short one.
  EXPECT_EQ(NodeChangeDelayMs(35792), std::int64_t{2147520000});
  EXPECT_EQ(NodeChangeDelayMs(2147483647), std::int64_t{2147483647} * 60000);
  nodes.setKeptNetworkListText(text::gbk("上海2||127.0.0.4||u2||p2||0\r\n"));
  make();
  session->setAutoChangeInterval("35792");
  startAndConnect();
  takeEvents();
  host.advance(std::int64_t{2147520000} - 1);
  settle();
  EXPECT_EQ(takeEvents(), std::vector<std::string>{}) << "no change before its time";
  host.advance(1);
  settle();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini", "dial 127.0.0.4"}));
}

TEST_F(NetworkSessionTest, ARefusedForeignStartTakesItsDomesticRoutesAway) {
  state.selectedNetworkMode.store(NetworkModeButton::Foreign);
  make();
  facility.propertiesResult = 87;
  toggle();
  EXPECT_EQ(status(), "创建连接失败：无法创建VPN连接");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"write foreign", "apply qiaomunetroute.ini", "dial 127.0.0.9",
                                                    "apply qiaomunetshanchuroute.ini"}));
}

TEST_F(NetworkSessionTest, AStartAfterAStopWaitsUntilTheTunnelIsGoneAndTheRoutesAreBack) {
  state.selectedNetworkMode.store(NetworkModeButton::Foreign);
  make();
  startAndConnect();
  takeEvents();
  // The facility takes its time to end the link: the interface outlives the hang-up for a while.
  std::atomic<bool> gone{false};
  {
    std::lock_guard lock(m);
    linger = true;
  }
  std::thread teardown([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard lock(m);
    tunnelAddress.clear();
    gone = true;
  });
  session->ToggleNetworkAcceleration();  // stop
  session->ToggleNetworkAcceleration();  // and at once a start again
  settle();
  teardown.join();
  // The delete list ran only once the interface was gone, and the new start's route files after it.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"apply qiaomunetshanchuroute.ini", "write foreign",
                                                    "apply qiaomunetroute.ini", "dial 127.0.0.9"}));
  EXPECT_TRUE(gone.load());
}

}  // namespace
}  // namespace lanshu::session
