// The dialler's texts, its translation of notifications and the order of its calls.

#include <gtest/gtest.h>

#include "support/tunnel/recording_tunnel_facility.h"
#include "text/gbk.h"
#include "tunnel/dial.h"

namespace lanshu::tunnel {
namespace {

using text::gbk;

// Each code with a text of its own keeps that text, while any other code, 0 and 691 included, gets
// the generic "code: N" text with the number filled in.
TEST(DialTexts, ErrorTextsByCode) {
  const std::pair<int, std::string> cases[] = {
      {602, gbk("端口已经打开！")},   {650, gbk("拨入的远程计算机没有响应！")},
      {666, gbk("设备没有准备好！")}, {690, gbk("用户名或密码出错！")},
      {718, gbk("接入超时！")},       {756, gbk("正在连接中！稍后再拨")},
      {691, gbk("错误代码：691")},    {0, gbk("错误代码：0")},
  };
  // Streaming the code into the failure message makes a mismatch name the case that broke.
  for (const auto& [code, expected] : cases) EXPECT_EQ(DialErrorText(code), expected) << code;
}

// Each case sends one state and error pair through TranslateDialNotification and checks both the
// text an observer would see and the dial state the pair implies.
TEST(DialTexts, NotificationsBecomeStatesAndTexts) {
  struct Case {
    std::uint32_t state, error;
    // The text the facility gives with an error; an empty optional means it gave none.
    std::optional<std::string> message;
    std::string text;
    DialState dial;
  };
  const std::string waiting = gbk("连接中请等待...");
  // With error 0 most states have their own progress text and several share the waiting text,
  // while unlisted states (22, 0x1004) show their decimal number, so 0x1004 reads "4100". 0x2000
  // gives Connected and 0x2001 gives Idle. Any nonzero error makes the event Failed whatever the
  // state, with text "code|message". The last three rows fix a bound: a missing message or one of
  // 100 characters becomes 100 spaces, while 99 characters pass through unchanged.
  const Case cases[] = {
      {0, 0, {}, gbk("正在打开端口"), DialState::Progress},
      {1, 0, {}, gbk("端口打开"), DialState::Progress},
      {2, 0, {}, gbk("正在连接设备"), DialState::Progress},
      {3, 0, {}, gbk("设备已连接上"), DialState::Progress},
      {4, 0, {}, gbk("所有设备已连接上"), DialState::Progress},
      {5, 0, {}, gbk("开始认证"), DialState::Progress},
      {6, 0, {}, waiting, DialState::Progress},
      {7, 0, {}, gbk("认证测试"), DialState::Progress},
      {8, 0, {}, waiting, DialState::Progress},
      {11, 0, {}, waiting, DialState::Progress},
      {12, 0, {}, gbk("认证通过"), DialState::Progress},
      {13, 0, {}, waiting, DialState::Progress},
      {20, 0, {}, waiting, DialState::Progress},
      {21, 0, {}, gbk("正在登录网络"), DialState::Progress},
      {22, 0, {}, "22", DialState::Progress},
      {0x1000, 0, {}, waiting, DialState::Progress},
      {0x1001, 0, {}, waiting, DialState::Progress},
      {0x1002, 0, {}, gbk("等待消息回调..."), DialState::Progress},
      {0x1003, 0, {}, waiting, DialState::Progress},
      {0x1004, 0, {}, "4100", DialState::Progress},
      {0x2000, 0, {}, gbk("连接成功"), DialState::Connected},
      {0x2001, 0, {}, gbk("断开连接"), DialState::Idle},
      {5, 691, gbk("用户名或密码无效"), "691|" + gbk("用户名或密码无效"), DialState::Failed},
      {3, 809, std::string("no reply"), "809|no reply", DialState::Failed},
      {3, 789, std::nullopt, "789|" + std::string(100, ' '), DialState::Failed},
      {3, 602, std::string(100, 'x'), "602|" + std::string(100, ' '), DialState::Failed},
      {3, 602, std::string(99, 'x'), "602|" + std::string(99, 'x'), DialState::Failed},
  };
  for (const Case& c : cases) {
    // Tags each failure with "state/error" so a broken row can be found in the table.
    SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.error));
    const TunnelEvent n = TranslateDialNotification(c.state, c.error, c.message, "lanshu");
    EXPECT_EQ(n.text(), c.text);
    EXPECT_EQ(n.state(), c.dial);
    // Only failure rows are checked for the numeric code.
    if (c.error != 0) {
      // The code travels as a number, not inside the text.
      ASSERT_TRUE(n.error.has_value());
      EXPECT_EQ(n.error->code, c.error);
    }
    // Only an Up event is checked for the interface name, which is the fourth argument passed
    // above.
    if (n.kind == TunnelEvent::Kind::Up) {
      EXPECT_EQ(n.interfaceName, "lanshu");
    }
  }
}

// Wires a dialler to a recording facility and to a pause hook that stores each requested pause in
// milliseconds rather than waiting; TearDown hangs up so no test leaves a connection behind.
class DialerTest : public ::testing::Test {
 protected:
  void TearDown() override { dialler.HangUpTunnel(); }
  static VpnEntryRequest request() {
    VpnEntryRequest r;
    r.entryName = "lanshu";
    r.serverAddress = "127.0.0.9";
    r.userName = "player";
    r.password = "dial-secret";
    r.vpnStrategy = 1;
    r.phonebookPath = "/tmp/x/test.pbk";
    return r;
  }
  testing::RecordingTunnelFacility facility;
  std::vector<int> pauses;
  // Declared after facility and pauses because members are initialised in declaration order and
  // the dialler is built from both.
  Dialler dialler{facility, [this](int ms) { pauses.push_back(ms); }};
  std::vector<std::pair<std::string, DialState>> seen;
  TunnelObserver observer() {
    // Keeps each event's text and state in arrival order, so tests can index events by position.
    return [this](const TunnelEvent& e) { seen.emplace_back(e.text(), e.state()); };
  }
};

TEST_F(DialerTest, RefusedEntryDoesNotDial) {
  // A nonzero properties result makes the entry refused before any dial.
  facility.propertiesResult = 1;
  const ConnectResult r = dialler.ConnectTunnel(request(), observer());
  EXPECT_FALSE(r.underWay);
  EXPECT_EQ(r.errorText, gbk("无法创建VPN连接"));
  // rfind from position 0 matches only at the start, so this checks that no recorded call begins
  // with "dial".
  for (const auto& call : facility.calls) EXPECT_NE(call.rfind("dial", 0), 0u) << call;
}

// For each refused code the dialler pauses 3000 ms exactly once and then maps the code through
// DialErrorText. It reports no event, and the dial is its last call. The lists are cleared on each
// pass so the second code is judged on its own calls.
TEST_F(DialerTest, RefusedDialIsMappedAfterThePause) {
  const std::pair<int, std::string> cases[] = {{602, gbk("端口已经打开！")}, {691, gbk("错误代码：691")}};
  for (const auto& [code, text] : cases) {
    facility.calls.clear();
    pauses.clear();
    facility.dialResult = code;
    VpnEntryRequest refused = request();
    refused.entryName = "refused";
    const ConnectResult r = dialler.ConnectTunnel(refused, observer());
    EXPECT_FALSE(r.underWay);
    EXPECT_EQ(r.errorText, text);
    EXPECT_EQ(facility.calls.back(), "dial refused") << "a refused dial leaves no connection to hang up";
    EXPECT_EQ(pauses, std::vector<int>{3000});
    EXPECT_TRUE(seen.empty());
  }
  EXPECT_NE(dialler.connectedEntryName(), "refused");  // only a dial that started names the entry
}

// A started dial names the entry but stays Idle until a notification arrives. Notifications pushed
// through facility.notifier then drive the state: 5 gives Progress, 0x2000 gives Connected, error
// 809 gives Failed, and 0x2001 gives Idle.
TEST_F(DialerTest, SpecAndNotificationsReachTheObserver) {
  const ConnectResult r = dialler.ConnectTunnel(request(), observer());
  ASSERT_TRUE(r.underWay);
  EXPECT_EQ(dialler.connectedEntryName(), "lanshu");
  EXPECT_EQ(dialler.dialState(), DialState::Idle);
  EXPECT_EQ(facility.lastPlan.entryName, "lanshu");
  EXPECT_EQ(facility.lastPlan.server, "127.0.0.9");
  EXPECT_EQ(facility.lastPlan.password, "dial-secret");
  ASSERT_TRUE(dialler.tunnelObserver());

  facility.notifier(5, 0);
  EXPECT_EQ(dialler.dialState(), DialState::Progress);
  facility.notifier(0x2000, 0);
  EXPECT_EQ(dialler.dialState(), DialState::Connected);
  facility.calls.clear();
  facility.notifier(5, 809);
  EXPECT_EQ(dialler.dialState(), DialState::Failed);
  // On a failure the dialler fetches the error string before hanging up, then pauses 3000 ms once.
  EXPECT_EQ(facility.calls, (std::vector<std::string>{"errorString 809", "hangUp 41"}));
  EXPECT_EQ(pauses, std::vector<int>{3000});
  facility.notifier(0x2001, 0);
  EXPECT_EQ(dialler.dialState(), DialState::Idle);
  // Four notifications give exactly four events; the third carries the numeric code as its text
  // prefix.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], std::make_pair(gbk("连接成功"), DialState::Connected));
  EXPECT_EQ(seen[2].first.rfind("809|", 0), 0u);
  EXPECT_EQ(seen[2].second, DialState::Failed);
}

// Hanging up with nothing dialled still asks the facility to disconnect the current, empty, name
// each time and leaves the state Idle.
TEST_F(DialerTest, HangUpBeforeAnyDialAndTwiceIsHarmless) {
  // In a fresh process (as ctest runs each test) nothing was dialled: an empty name, no connection.
  const std::string name = dialler.connectedEntryName();
  dialler.HangUpTunnel();
  dialler.HangUpTunnel();
  // Two disconnects and no hangUp, because no connection exists to hang up.
  EXPECT_EQ(facility.calls, (std::vector<std::string>{"disconnect " + name, "disconnect " + name}));
  EXPECT_EQ(dialler.dialState(), DialState::Idle);
  ASSERT_TRUE(dialler.ConnectTunnel(request(), observer()).underWay);
  facility.notifier(0x2000, 0);
  facility.calls.clear();
  dialler.HangUpTunnel();
  // Once a dial has started, a hang-up both disconnects by name and hangs up the connection.
  EXPECT_EQ(facility.calls, (std::vector<std::string>{"disconnect lanshu", "hangUp 41"}));
  EXPECT_EQ(dialler.dialState(), DialState::Idle);
}

}  // namespace
}  // namespace lanshu::tunnel
