// The game acceleration session as a state machine: every step's texts, colours and order through
// the recording window port, time moved by hand (ManualSessionHost), the dialler's notifications
// played by the test as the facility's thread would send them.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/routes.h"
#include "support/recording_window_port.h"
#include "support/scratch_dir.h"
#include "support/tunnel/manual_session_host.h"
#include "text/gbk.h"
#include "tunnel/game_session.h"
#include "tunnel/route_files.h"
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::tunnel {
namespace {

using namespace std::chrono_literals;
using text::gbk;

// A gate a fake collaborator waits at until the test opens it.
class Latch {
 public:
  // Marks the gate as reached and wakes awaitWaiter before blocking; it returns only once open()
  // has been called.
  void wait() {
    std::unique_lock lock(m_mutex);
    m_waiting = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
  }
  // Lets the test block until a worker is really held at the gate, so the test's next step happens
  // while that worker is still inside fetch or probe.
  void awaitWaiter() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting; });
  }
  // m_open is never reset: once opened, every later wait() passes straight through.
  void open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Set by the first wait() and never cleared, so awaitWaiter returns at once for any later call.
  bool m_waiting = false;
  bool m_open = false;
};

// Builds a GameSession whose collaborators are lambdas that record into this fixture. The
// session's workers call them from other threads, so each lambda takes m before it touches a
// field.
class GameSessionTest : public ::testing::Test {
 protected:
  GameSessionTest() { session = std::make_unique<GameSession>(parts()); }
  // Opens both gates before destroying the session, so no worker stays blocked in fetch or probe
  // while the session goes away.
  ~GameSessionTest() override {
    for (Latch* l : {&fetchLatch, &probeLatch}) l->open();
    session.reset();
  }

  GameSessionParts parts() {
    GameSessionParts p;
    p.port = &port;
    p.host = &host;
    // Each dial replaces the stored observer, so notify() always plays the latest start's
    // observer. The returned connectResult decides whether the dial counts as begun.
    p.connectTunnel = [this](const VpnEntryRequest& r, TunnelObserver o) {
      std::lock_guard lock(m);
      requests.push_back(r);
      observer = std::move(o);
      return connectResult;
    };
    p.hangUpTunnel = [this] {
      std::lock_guard lock(m);
      ++hangUps;
    };
    // Gives the phonebook folder "/tmp/private/". The first test expects entryName "lanshu",
    // strategy 3, no route-all and phonebookPath "/tmp/private/test.pbk" from this call.
    p.dialRequest = [](const GameSessionTarget& t) {
      return GameVpnEntryRequest(t.serverAddress, t.userName, t.key, "/tmp/private/");
    };
    // Waits at the gate before taking m, so a blocked worker never holds the mutex the test needs.
    // routesStored decides whether storing the list counts as a success.
    p.fetchGameRoutes = [this](const std::string& url) {
      if (blockFetch) fetchLatch.wait();
      std::lock_guard lock(m);
      fetchedUrls.push_back(url);
      return routesStored;
    };
    p.applyGameRoutes = [this] {
      std::lock_guard lock(m);
      ++routeApplications;
    };
    p.tunnelAddress = [this] {
      std::lock_guard lock(m);
      return tunnelAddress;
    };
    // Returns the latency for this call's number, clamped to the last entry. With {35, 41, 0, 52},
    // calls 1 to 4 give 35, 41, 0, 52 and every later call gives 52. An empty list gives 0.
    p.probe = [this](const std::string& address) {
      if (blockProbe) probeLatch.wait();
      std::lock_guard lock(m);
      probed.push_back(address);
      return latencies.empty() ? 0 : latencies[std::min(probed.size(), latencies.size()) - 1];
    };
    p.pause = [this](int ms) {
      std::lock_guard lock(m);
      pauses.push_back(ms);
    };
    // Cycles through bars by call count: 90, 95, 99, then 90 again.
    p.drawBarValue = [this] {
      std::lock_guard lock(m);
      return bars[drawn++ % 3];
    };
    p.modeText = [] { return gbk("模式二"); };
    // The session writes both through these pointers. The tests read them after each step.
    p.gameAccelerationActive = &active;
    p.elapsedSeconds = &elapsed;
    return p;
  }

  // Fields in order: node name, server, user, key, route list URL and icon bytes. "ICONBYTES" is 9
  // bytes, which is where the "setPictureBytes ... 9" calls get their count.
  GameSessionTarget target() const {
    return {gbk("香港一线"), "10.9.0.1", "player", "node-key", "http://127.0.0.1/r/1.txt", "ICONBYTES"};
  }

  // Waits for the session's workers (start, probes) and runs what they posted.
  void settle() {
    // The five-second bound keeps a stuck worker from hanging the test; the asserts that follow
    // then fail instead. Posted work runs only after the workers are done.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (session->workersRunning() > 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    host.runReady();
  }
  void start() {
    session->startGameAcceleration(target());
    settle();
  }
  // The facility's thread reports a state (this test's thread plays it).
  void notify(const std::string& text, DialState state) {
    // Copies the observer under m and calls it after the lock is released, since the observer's
    // work reaches parts that lock the same non-recursive mutex.
    TunnelObserver o;
    {
      std::lock_guard lock(m);
      o = observer;
    }
    ASSERT_TRUE(o);
    o(text, state);
  }
  void accelerate() {
    start();
    notify(gbk("连接成功"), DialState::Connected);
    ASSERT_EQ(session->state(), GameSessionState::Accelerated);
  }
  int hangUpCount() {
    std::lock_guard lock(m);
    return hangUps;
  }
  std::size_t probeCount() {
    std::lock_guard lock(m);
    return probed.size();
  }
  // The pages these tests see: 2 means not accelerating, 3 means progress or error, 4 means
  // success.
  int page() { return port.page("选择夹"); }

  testing::RecordingWindowPort port;
  testing::ManualSessionHost host;
  std::atomic<bool> active{false};
  std::atomic<std::int32_t> elapsed{0};
  std::mutex m;
  std::vector<VpnEntryRequest> requests;
  TunnelObserver observer;
  // The first field says whether the dial began. The second is the error text shown when it did
  // not, as in the "entry refused" case.
  ConnectResult connectResult{true, {}};
  int hangUps = 0;
  std::vector<std::string> fetchedUrls;
  bool routesStored = true;
  int routeApplications = 0;
  std::string tunnelAddress = "10.9.0.6";
  std::vector<std::string> probed;
  // With the default single entry, every probe reports 35.
  std::vector<int> latencies{35};
  std::vector<int> pauses;
  int bars[3] = {90, 95, 99};
  int drawn = 0;
  bool blockFetch = false;
  bool blockProbe = false;
  Latch fetchLatch;
  Latch probeLatch;
  std::unique_ptr<GameSession> session;
};

TEST_F(GameSessionTest, StartDialsTheNodeAndConnectedShowsTheSuccessPage) {
  start();
  EXPECT_EQ(session->state(), GameSessionState::Dialling);
  // The first group shows the preparing step in progress: 606060 for the active step, c0c0c0 for
  // the pending ones. The second group follows the route fetch: step one done in 80e000, step two
  // now active.
  EXPECT_EQ(port.takeCalls(), (std::vector<std::string>{
                                  "setPage 选择夹 3",
                                  "setText 标签_状态1 正在 准备高速通道...",
                                  "setTextColour 标签_状态1 606060",
                                  "setText 标签_状态2 建立高速连接...",
                                  "setTextColour 标签_状态2 c0c0c0",
                                  "setText 标签_状态3 执行数据优化...",
                                  "setTextColour 标签_状态3 c0c0c0",
                                  "setText 标签_错误信息 ",
                                  "setAnimating 图片框_加速中 1",
                                  "setPictureBytes 图片框_加速中游戏图标 9",
                                  "setPictureBytes 图片框_加速成功游戏图标 9",
                                  "setText 标签_状态1 完成 准备高速通道",
                                  "setTextColour 标签_状态1 80e000",
                                  "setText 标签_状态2 正在 建立高速连接...",
                                  "setTextColour 标签_状态2 606060",
                                  "setText 标签_状态3 执行数据优化...",
                                  "setTextColour 标签_状态3 c0c0c0",
                              }));
  // The route list is fetched from the target's URL before the dial is requested.
  ASSERT_EQ(fetchedUrls, std::vector<std::string>{"http://127.0.0.1/r/1.txt"});
  ASSERT_EQ(requests.size(), 1u);
  const VpnEntryRequest& r = requests[0];
  EXPECT_EQ(r.entryName, "lanshu");
  EXPECT_EQ(r.serverAddress, "10.9.0.1");
  EXPECT_EQ(r.userName, "player");
  EXPECT_EQ(r.preSharedKey, "node-key");
  EXPECT_EQ(r.vpnStrategy, 3u);  // game acceleration dials L2TP whatever the mode
  EXPECT_FALSE(r.routeAllTraffic);
  EXPECT_EQ(r.phonebookPath, "/tmp/private/test.pbk");

  // Progress changes nothing.
  notify(gbk("正在打开端口"), DialState::Progress);
  EXPECT_TRUE(port.takeCalls().empty());

  // Set to a nonzero value so the next checks show that Connected resets the count to 0.
  elapsed = 77;
  notify(gbk("连接成功"), DialState::Connected);
  EXPECT_EQ(session->state(), GameSessionState::Accelerated);
  EXPECT_TRUE(active.load());
  EXPECT_EQ(elapsed.load(), 0);
  EXPECT_EQ(routeApplications, 1);
  // One 1000 ms pause comes before the single probe of the node's server address.
  EXPECT_EQ(pauses, std::vector<int>{1000});
  EXPECT_EQ(probed, std::vector<std::string>{"10.9.0.1"});
  // The success latency 35 is the probe's result. The three bar labels show 90, 95 and 99 from
  // drawBarValue, each with its own width.
  EXPECT_EQ(port.takeCalls(), (std::vector<std::string>{
                                  "setText 标签_状态1 完成 准备高速通道",
                                  "setTextColour 标签_状态1 80e000",
                                  "setText 标签_状态2 完成 建立高速连接",
                                  "setTextColour 标签_状态2 80e000",
                                  "setText 标签_状态3 正在 执行数据优化...",
                                  "setTextColour 标签_状态3 606060",
                                  "setText 标签_成功延迟 35",
                                  "setText 标签_延迟数值 90",
                                  "setWidth 外形框_延迟10 144",
                                  "setText 标签_延迟数值2 95",
                                  "setWidth 外形框_延迟11 152",
                                  "setText 标签_延迟数值3 99",
                                  "setWidth 外形框_延迟12 158",
                                  "setText 标签_节点名称 香港一线",
                                  "setText 标签_模式名称 模式二",
                                  "setPage 选择夹 4",
                                  "setText 托盘图标 加速成功！ 加速线路：香港一线",
                                  "setTimerInterval 时钟_游戏加速时长 1000",
                              }));
  EXPECT_EQ(port.controls["图片框_加速成功游戏图标"].pictureBytes, "ICONBYTES");
  // The tray tip stays after a stop.
  session->StopGameAcceleration();
  EXPECT_EQ(port.textUtf8("托盘图标"), "加速成功！ 加速线路：香港一线");
  // The stop goes back to page 2 and hangs up once.
  EXPECT_EQ(page(), 2);
  EXPECT_FALSE(active.load());
  EXPECT_EQ(hangUpCount(), 1);
}

TEST_F(GameSessionTest, FailuresShowTheErrorPageWithTheRightWayBack) {
  struct Case {
    const char* what;
    bool stored;
    ConnectResult connect;
    std::string dialFailure;  // empty: the failure comes before the dial
    const char* errorText;
    const char* caption;
    int hangUps;
  };
  // The caption depends on the error text. 809 alone gives "返回更换节点", and any text with 789 gives
  // "修复789错误", even a 809 whose message mentions 789. The other cases give "返回游戏界面". Only a dial
  // failure hangs up.
  const Case cases[] = {
      {"route list not storable", false, {true, {}}, "", "Route 写入失败。", "返回游戏界面", 0},
      {"entry refused", true, {false, gbk("无法创建VPN连接")}, "", "无法创建VPN连接", "返回游戏界面", 0},
      {"691", true, {true, {}}, "691|" + gbk("由于用户名或密码无效而拒绝访问。"), "691|由于用户名或密码无效而拒绝访问。",
       "返回游戏界面", 1},
      {"809 without 789", true, {true, {}}, "809|" + gbk("网络连接超时。"), "809|网络连接超时。", "返回更换节点", 1},
      {"789", true, {true, {}}, "789|" + gbk("安全层协商失败。"), "789|安全层协商失败。", "修复789错误", 1},
      {"809 and 789", true, {true, {}}, "809|" + gbk("见错误 789。"), "809|见错误 789。", "修复789错误", 1},
  };
  // One fixture serves all cases, so the fields each case reads are reset before its start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    routesStored = c.stored;
    connectResult = c.connect;
    hangUps = 0;
    requests.clear();
    port.controls.clear();
    start();
    // An empty dialFailure means the session failed before any notification, so nothing is played.
    if (!c.dialFailure.empty()) notify(c.dialFailure, DialState::Failed);
    EXPECT_EQ(session->state(), GameSessionState::Error);
    // A route list that cannot be stored ends the start before any dial request.
    EXPECT_EQ(requests.size(), c.stored ? 1u : 0u);
    EXPECT_EQ(page(), 3);
    EXPECT_EQ(port.textUtf8("标签_状态1"), "出错 准备高速通道");
    EXPECT_EQ(port.controls["标签_状态1"].colour, 0xFF0000u);
    EXPECT_EQ(port.textUtf8("标签_错误信息"), c.errorText);
    EXPECT_TRUE(port.isVisible("超级按钮_返回游戏界面"));
    EXPECT_FALSE(port.controls["图片框_加速中"].animating);
    EXPECT_EQ(hangUpCount(), c.hangUps);
    // The button's caption is checked only after a dial failure. returnCaption is checked for
    // every case.
    if (!c.dialFailure.empty()) {
      EXPECT_EQ(port.textUtf8("超级按钮_返回游戏界面"), c.caption);
    }
    EXPECT_EQ(text::gbkToUtf8(session->returnCaption()), c.caption);
    EXPECT_FALSE(active.load());
    // The way back (no repair unless the caption offers it) always leaves "返回游戏界面".
    session->OnReturnClicked();
    settle();
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(session->state(), GameSessionState::NotAccelerating);
    EXPECT_EQ(port.textUtf8("超级按钮_返回游戏界面"), "返回游戏界面");
  }
}

TEST_F(GameSessionTest, AnEmptyRouteListStillSucceeds) {
  // The real download step into a real folder: the back end answers with nothing.
  testing::ScratchDir dir;
  platform::FolderRouteStore folder(dir.path());
  GameSessionParts p = parts();
  // Uses the real FetchGameRoutes into a scratch folder, with a downloader that returns an empty
  // body.
  p.fetchGameRoutes = [&folder](const std::string& url) {
    return FetchGameRoutes(url, folder, [](const std::string&) { return std::string(); });
  };
  session = std::make_unique<GameSession>(std::move(p));
  accelerate();
  // The empty answer is still written as an empty route file, and the session reaches the success
  // page.
  EXPECT_EQ(testing::readFile(dir / kGameRouteFile), "");
  EXPECT_EQ(page(), 4);
}

TEST_F(GameSessionTest, ElapsedTimeAndLatencyPerTick) {
  struct Case {
    std::int32_t seconds;
    const char* shown;
  };
  for (const Case& c : {Case{1, "00:01"}, Case{59, "00:59"}, Case{60, "01:00"}, Case{3665, "61:05"},
                        Case{6000, "100:00"}}) {
    // Minutes are not capped at 59: 3665 s is 61 min 5 s, shown "61:05", and 6000 s shows
    // "100:00".
    EXPECT_EQ(ElapsedText(c.seconds), c.shown);
  }
  // The success probe takes 35. The ticks then get 41, 0, 52, and 52 for all the rest, so the
  // label ends at 52.
  latencies = {35, 41, 0, 52};
  accelerate();
  // Until the first tick the label keeps the last acceleration's time.
  port.setText("标签_链接时间", "12:34");
  for (int tick = 1; tick <= 61; ++tick) {
    session->OnElapsedTick();
    settle();
    // Moves the host clock one second per tick.
    host.advance(1000);
  }
  EXPECT_EQ(port.textUtf8("标签_链接时间"), "01:01");
  EXPECT_EQ(elapsed.load(), 61);
  EXPECT_EQ(probeCount(), 62u);  // the success page's probe and one per tick
  EXPECT_EQ(port.textUtf8("标签_成功延迟"), "52");
  EXPECT_EQ(session->state(), GameSessionState::Accelerated);
  // After a stop the timer's ticks do nothing.
  session->StopGameAcceleration();
  port.takeCalls();
  session->OnElapsedTick();
  settle();
  EXPECT_TRUE(port.takeCalls().empty());
}

TEST_F(GameSessionTest, AProbeStillRunningMakesTheTickSkipItsProbe) {
  accelerate();
  // Set after accelerate, so the success page's probe is not held. Only the tick's probe waits at
  // the gate.
  blockProbe = true;
  session->OnElapsedTick();
  // The first tick's probe is now held at the gate, so the next two ticks find it still in flight.
  probeLatch.awaitWaiter();
  EXPECT_EQ(session->probesInFlight(), 1);
  session->OnElapsedTick();  // finds the first one running
  session->OnElapsedTick();
  EXPECT_EQ(port.textUtf8("标签_链接时间"), "00:03");  // the count goes on
  // Changed before the release, so the held probe, the second call, returns 48.
  latencies = {35, 48};
  probeLatch.open();
  settle();
  EXPECT_EQ(probeCount(), 2u);  // the success page's and the first tick's only
  EXPECT_EQ(port.textUtf8("标签_成功延迟"), "48");
  EXPECT_EQ(session->probesInFlight(), 0);
}

TEST_F(GameSessionTest, TunnelLostStopsAndStartsAgainAfterOneSecond) {
  accelerate();
  // An empty tunnel address makes the next tick treat the tunnel as lost.
  tunnelAddress = "";
  port.takeCalls();
  session->OnElapsedTick();
  settle();
  EXPECT_EQ(session->state(), GameSessionState::NotAccelerating);
  EXPECT_EQ(page(), 2);
  EXPECT_FALSE(active.load());
  EXPECT_EQ(hangUpCount(), 1);
  EXPECT_EQ(port.controls["时钟_游戏加速时长"].interval, 0);
  // The restart waits a full 1000 ms: at 999 ms no new dial has been requested.
  host.advance(999);
  settle();
  EXPECT_EQ(session->state(), GameSessionState::NotAccelerating);
  EXPECT_EQ(requests.size(), 1u);
  // Restored before the last millisecond passes, so the restarted dial finds a tunnel address
  // again.
  tunnelAddress = "10.9.0.7";
  host.advance(1);
  settle();
  EXPECT_EQ(page(), 3);
  EXPECT_EQ(port.textUtf8("标签_状态2"), "正在 建立高速连接...");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].serverAddress, "10.9.0.1");  // the same node
  notify(gbk("连接成功"), DialState::Connected);
  EXPECT_EQ(page(), 4);
  EXPECT_EQ(port.controls["时钟_游戏加速时长"].interval, 1000);
}

TEST_F(GameSessionTest, ReturnWhilePreparingHangsUpYetALaterConnectionStillSucceeds) {
  // The start's worker stops at the fetch gate, so the return click lands during preparation.
  blockFetch = true;
  session->startGameAcceleration(target());
  fetchLatch.awaitWaiter();
  // Returns to page 2 and hangs up at once, even though the worker is still running.
  session->OnReturnClicked();
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(hangUpCount(), 1);
  EXPECT_EQ(session->state(), GameSessionState::NotAccelerating);
  fetchLatch.open();
  settle();
  ASSERT_EQ(requests.size(), 1u);  // the worker was not stopped: it dials
  notify(gbk("连接成功"), DialState::Connected);
  EXPECT_EQ(page(), 4);
  EXPECT_EQ(session->state(), GameSessionState::Accelerated);
}

TEST_F(GameSessionTest, ANotificationOfAnEarlierStartIsDropped) {
  start();
  // Keeps the first start's observer. The second start replaces the fixture's copy.
  TunnelObserver first = observer;
  session->OnReturnClicked();
  start();  // a new start
  port.takeCalls();
  // The late Connected of the first start leaves the UI untouched, and the state stays at the new
  // start's Dialling.
  first(gbk("连接成功"), DialState::Connected);
  EXPECT_TRUE(port.takeCalls().empty());
  EXPECT_EQ(session->state(), GameSessionState::Dialling);
  // And after the session is gone, its observer does nothing.
  session.reset();
  first(gbk("连接成功"), DialState::Connected);
  observer(gbk("连接成功"), DialState::Connected);
  EXPECT_TRUE(port.takeCalls().empty());
}

TEST_F(GameSessionTest, TrayStopOnlyWhenAccelerated) {
  // Returns false and hangs up nothing unless the session is Accelerated. A second call after the
  // stop is false again.
  EXPECT_FALSE(session->stopFromTray());
  EXPECT_EQ(hangUpCount(), 0);
  accelerate();
  EXPECT_TRUE(session->stopFromTray());
  EXPECT_EQ(hangUpCount(), 1);
  EXPECT_EQ(page(), 2);
  EXPECT_FALSE(session->stopFromTray());
}

// Records each step that succeeds. letIkeDaemonStart always fails with a message and is never
// recorded, and the expected call list shows that "start ike" still runs after that failure.
class RecordingRepair : public IpsecRepairActions {
 public:
  std::vector<std::string> calls;
  RepairStepOutcome allowLegacyCiphers() override { return step("legacy ciphers"); }
  RepairStepOutcome dialL2tpWithoutIpsec() override { return step("without ipsec"); }
  RepairStepOutcome letIkeDaemonStart() override { return {false, "no charon here"}; }
  RepairStepOutcome startIkeDaemon() override { return step("start ike"); }

 private:
  RepairStepOutcome step(const char* what) {
    calls.push_back(what);
    return {true, {}};
  }
};

TEST_F(GameSessionTest, TheRepairRunsOnlyFromThe789Caption) {
  RecordingRepair repair;
  GameSessionParts p = parts();
  p.repair = &repair;
  session = std::make_unique<GameSession>(std::move(p));

  // A 809 failure shows no repair caption, so its return click runs no repair step and shows no
  // message.
  start();
  notify("809|" + gbk("超时。"), DialState::Failed);
  session->OnReturnClicked();
  settle();
  EXPECT_TRUE(repair.calls.empty());
  EXPECT_TRUE(port.messages.empty());

  start();
  notify("789|" + gbk("安全层协商失败。"), DialState::Failed);
  ASSERT_EQ(port.textUtf8("超级按钮_返回游戏界面"), "修复789错误");
  // The count before the repair click, so the check below sees exactly one more hang-up.
  const int before = hangUpCount();
  session->OnReturnClicked();
  session->OnReturnClicked();  // a second click while it runs does nothing
  settle();
  EXPECT_EQ(repair.calls, (std::vector<std::string>{"legacy ciphers", "without ipsec", "start ike"}));
  ASSERT_EQ(port.messages.size(), 1u);
  // Finds the completion message box in the call log. The page change must appear after it.
  const auto box = std::find(port.calls.begin(), port.calls.end(),
                             "messageBox 提醒 修复完成，请重启电脑后重试，网吧用户重启加速器即可");
  ASSERT_NE(box, port.calls.end());
  EXPECT_NE(std::find(box, port.calls.end(), "setPage 选择夹 2"), port.calls.end())
      << "the way back comes after the box";
  EXPECT_EQ(hangUpCount(), before + 1);
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(port.textUtf8("超级按钮_返回游戏界面"), "返回游戏界面");
  // Once the repair is over, the button is enabled again and shows its usual caption.
  EXPECT_TRUE(port.isEnabled("超级按钮_返回游戏界面"));
  EXPECT_FALSE(session->repairRunning());
}

}  // namespace
}  // namespace lanshu::tunnel
