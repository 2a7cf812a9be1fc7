// The game acceleration session as a state machine: every step's texts, colours and order as the
// game page's presenter writes them to the recording window port, time moved by hand (the
// ManualSessionHost is the session's strand and clock), the real dialler over a recording facility
// whose notifications the test plays as the facility's thread would send them.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/routes.h"
#include "session/game_session.h"
#include "shell/game_page.h"
#include "support/manual_session_host.h"
#include "support/recording_window_port.h"
#include "support/scratch_dir.h"
#include "support/tunnel/recording_ipsec_repair.h"
#include "support/tunnel/recording_tunnel_facility.h"
#include "text/gbk.h"
#include "tunnel/route_files.h"
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::session {

using tunnel::DialState;

namespace {

using namespace std::chrono_literals;
using text::gbk;

// A gate a fake collaborator waits at until the test opens it.
class Latch {
 public:
  // Sets the waiting flag and wakes anyone in awaitWaiter before blocking, so the test learns the
  // collaborator's thread has reached the gate. It then sleeps on the same condition variable
  // until open() is called; notify_all is used because one variable serves both kinds of waiter.
  void wait() {
    std::unique_lock lock(m_mutex);
    m_waiting = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
  }
  // Blocks the test thread until some thread is inside wait(). Call it before acting on a step
  // that must find the fake mid-call; there is no timeout, so it hangs if the gate is never
  // reached.
  void awaitWaiter() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting; });
  }
  // The gate stays open once opened, so every later wait() passes at once; the fixture's
  // destructor relies on this to free any worker still held.
  void open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Set by the first wait() and never cleared, so awaitWaiter returns at once for every later
  // caller.
  bool m_waiting = false;
  bool m_open = false;
};

// Wires a GameSession to fakes: the recording port behind the real presenter, a hand-driven host
// for strand and clock, the real dialler over a recording facility, and service lambdas whose
// answers the test's fields control. The session is declared last, so it is destroyed before the
// fakes it points to.
class GameSessionTest : public ::testing::Test {
 public:
  GameSessionTest() { make(parts()); }
  ~GameSessionTest() override {
    // Opens both gates before tearing the session down, so that no worker is left blocked inside a
    // fake fetch or probe while the session goes away.
    for (Latch* l : {&fetchLatch, &probeLatch}) l->open();
    session.reset();
  }

  // A session whose views the game page's presenter shows on the recording port.
  void make(GameSessionParts p) {
    // The old session is destroyed before the new one is built, so only one session at a time
    // holds the host, dialler and acceleration state.
    session.reset();
    session = std::make_unique<GameSession>(std::move(p));
    // Each view is both kept, for state checks such as statesOf, and handed to the presenter, so
    // views and the port's calls come from the same sequence.
    session->subscribe([this](const GameSessionView& view) {
      views.push_back(view);
      presenter.show(view);
    });
  }

  // The service lambdas run on the session's worker thread, so each touches the fixture's fields
  // only under m, the same mutex probeCount takes on the test's side.
  GameSessionParts parts() {
    GameSessionParts p;
    p.host = &host;
    p.dialler = &dialler;
    p.acceleration = &acceleration;
    // Builds the game's entry request with a fixed password; the first test checks that this
    // password reaches the facility's plan unchanged.
    p.services.dialRequest = [](const std::string& server, const std::string& user, const std::string& key) {
      return tunnel::GameVpnEntryRequest(server, user, key, "game-password", "/tmp/private/");
    };
    // With blockFetch set, the fetch halts at fetchLatch before recording the URL, which keeps the
    // session in its preparing step. Returning routesStored decides whether the route list counts
    // as stored.
    p.services.fetchGameRoutes = [this](const std::string& url) {
      if (blockFetch) fetchLatch.wait();
      std::lock_guard lock(m);
      fetchedUrls.push_back(url);
      return routesStored;
    };
    p.services.applyGameRoutes = [this](const std::string& entryName) {
      std::lock_guard lock(m);
      routeApplications.push_back(entryName);
    };
    p.services.tunnelAddress = [this](const std::string&) {
      std::lock_guard lock(m);
      return tunnelAddress;
    };
    // The n-th probe answers latencies[n-1], and every probe past the end repeats the last figure.
    // With {35, 41, 0, 52}, probes 1 to 4 get 35, 41, 0 and 52, and all later ones get 52. An
    // empty list answers 0. probed already holds this call's address, so the index is never below
    // zero.
    p.services.probe = [this](const std::string& address) {
      if (blockProbe) probeLatch.wait();
      std::lock_guard lock(m);
      probed.push_back(address);
      return latencies.empty() ? 0 : latencies[std::min(probed.size(), latencies.size()) - 1];
    };
    // Cycles through 90, 95, 99 by a running count, so the first success page shows the three
    // figures in that order.
    p.barValue = [this] {
      std::lock_guard lock(m);
      return bars[drawn++ % 3];
    };
    p.modeText = [] { return gbk("模式二"); };
    return p;
  }

  GameSessionTarget target() const {
    // Node name, server, user, key, route URL and icon bytes. The icon's nine bytes are why the
    // first view's setPictureBytes calls record a size of 9.
    return {gbk("香港一线"), "10.9.0.1", "player", "node-key", "http://127.0.0.1/r/1.txt", "ICONBYTES"};
  }

  // Waits for the session's worker and runs on the strand what it posted, until both are idle.
  void settle() {
    // With no session there are no workers to wait for; only the strand's queued tasks are run.
    if (!session) {
      host.runReady();
      return;
    }
    // A worker posts its result before it counts as idle: once it is idle, what it posted is there.
    const auto end = std::chrono::steady_clock::now() + 5s;
    // A task run on the strand may start another worker, whose result posts further tasks, so the
    // wait-then-run cycle repeats until nothing is ready. The five-second bound keeps a stuck
    // worker from hanging the test.
    while (std::chrono::steady_clock::now() < end) {
      while (session->workersRunning() > 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
      if (!host.hasReady()) return;
      host.runReady();
    }
  }
  void start() {
    session->startGameAcceleration(target());
    settle();
  }
  // The facility's thread reports a state (this test's thread plays it) through the dialler.
  void notify(std::uint32_t rasState, std::uint32_t error = 0) {
    // Takes the notifier the facility was handed on the latest dial. The ASSERT only leaves this
    // helper, and only when no dial has happened yet.
    const lanshu::testing::RecordingTunnelFacility::Notifier n = facility.lastNotifier();
    ASSERT_TRUE(n);
    n(rasState, error);
    settle();
  }
  // Connected, the route batch, the optimising pause of one second on the strand's clock, the probe.
  void connected() {
    // The connected notification triggers the route batch; the one-second advance then ends the
    // optimising pause, and the final settle lets the success probe's result reach the strand.
    notify(tunnel::kRascsConnected);
    settle();
    host.advance(1000);
    settle();
  }
  void failed(std::uint32_t code, const std::string& message) {
    {
      // The message is stored under the facility's mutex before the failure is sent, so it is
      // already in place when the dialler handles the error code.
      std::lock_guard lock(facility.mutex);
      facility.message = message;
    }
    notify(0, code);
  }
  // Dials the facility was asked for, and hang-ups of the dialler (each ends the entry by name).
  int dials() { return count("dial "); }
  int hangUpCount() { return count("disconnect"); }
  // Counts the facility's recorded calls whose text starts with prefix; rfind(prefix, 0) == 0 is a
  // starts-with test.
  int count(const std::string& prefix) {
    const auto calls = facility.snapshot();
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  void accelerate() {
    start();
    connected();
    // An ASSERT failure only leaves this helper, so each caller keeps running after it.
    ASSERT_EQ(session->state(), GameSessionState::Accelerated);
  }
  std::size_t probeCount() {
    std::lock_guard lock(m);
    return probed.size();
  }
  // The index last given to "选择夹" by the presenter's page switcher; these tests expect 2 for the
  // game list, 3 for progress or error, and 4 for success.
  int page() { return port.page("选择夹"); }

  testing::RecordingWindowPort port;
  shell::GamePagePresenter presenter{port,
                                     [this](GamePage page) { port.setPage("选择夹", shell::GamePageIndex(page)); }};
  std::vector<GameSessionView> views;
  testing::ManualSessionHost host;
  testing::RecordingTunnelFacility facility;
  // The dialler's int callback is a no-op here; no test looks at what it receives.
  tunnel::Dialler dialler{facility, [](int) {}};
  tunnel::AccelerationState acceleration;
  // References into the shared acceleration state that the session writes, so tests can preset
  // elapsed (as 77) and read both values back.
  std::atomic<bool>& active = acceleration.GameAccelerationActive;
  std::atomic<std::int32_t>& elapsed = acceleration.ElapsedSeconds;
  // Guards the fields below that the worker-thread lambdas touch.
  std::mutex m;
  std::vector<std::string> fetchedUrls;
  // False makes the route step fail with "Route 写入失败。", before any dial is attempted.
  bool routesStored = true;
  std::vector<std::string> routeApplications;
  std::string tunnelAddress = "10.9.0.6";
  std::vector<std::string> probed;
  // Probe answers in order; see the probe lambda for how the index is chosen.
  std::vector<int> latencies{35};
  int bars[3] = {90, 95, 99};
  int drawn = 0;
  bool blockFetch = false;
  bool blockProbe = false;
  Latch fetchLatch;
  Latch probeLatch;
  std::unique_ptr<GameSession> session;
};

// After a single settle the port holds both the preparing view and the dialling view, because the
// fetch worker finishes and the dial starts within that settle.
TEST_F(GameSessionTest, StartDialsTheNodeAndConnectedShowsTheSuccessPage) {
  start();
  EXPECT_EQ(session->state(), GameSessionState::Dialling);
  // The preparing view switches to page 3, draws three step labels, clears the error text, starts
  // the animation and sets both icons. After the fetch, step 1 reads done and step 2 reads
  // running.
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
  // The route list is fetched from the target's URL exactly once, before the only dial.
  ASSERT_EQ(fetchedUrls, std::vector<std::string>{"http://127.0.0.1/r/1.txt"});
  ASSERT_EQ(dials(), 1);
  {
    // The game's request as the facility got it: entry "lanshu", the node, the service's
    // password, L2TP (strategy 3) whatever the mode, no default route.
    std::lock_guard lock(facility.mutex);
    EXPECT_EQ(facility.lastPlan.strategy, 3u);
    EXPECT_FALSE(facility.lastPlan.defaultRoute);
    EXPECT_EQ(facility.lastPlan.entryName, "lanshu");
    EXPECT_EQ(facility.lastPlan.server, "10.9.0.1");
    EXPECT_EQ(facility.lastPlan.userName, "player");
    EXPECT_EQ(facility.lastPlan.password, "game-password");
  }

  // Progress changes nothing.
  notify(0);
  notify(5);
  EXPECT_TRUE(port.takeCalls().empty());

  // Preset to 77 so the test can check that reaching success resets the elapsed count to 0.
  elapsed = 77;
  notify(tunnel::kRascsConnected);
  settle();
  // The routes are applied at once; the success waits one second of the strand's clock.
  EXPECT_EQ(session->state(), GameSessionState::Optimising);
  EXPECT_EQ(routeApplications, std::vector<std::string>{"lanshu"});
  // 999 ms is one short of the pause: the state stays Optimising and no probe has run.
  host.advance(999);
  settle();
  EXPECT_EQ(session->state(), GameSessionState::Optimising);
  EXPECT_TRUE(probed.empty());
  host.advance(1);
  settle();
  EXPECT_EQ(session->state(), GameSessionState::Accelerated);
  EXPECT_TRUE(active.load());
  EXPECT_EQ(elapsed.load(), 0);
  EXPECT_EQ(probed, std::vector<std::string>{"10.9.0.1"});
  // The expected bar widths 144, 152 and 158 equal 1.6 times the figures 90, 95 and 99, with 158.4
  // kept as 158. The graph and figures start from the single success probe of 35.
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
                                  "setSeries linkQualityGraph 35",
                                  "setText linkQualityFigures 丢包 0% 抖动 0ms",
                                  "setPage 选择夹 4",
                                  "setText 托盘图标 加速成功！ 加速线路：香港一线 丢包 0% 抖动 0ms",
                              }));
  EXPECT_EQ(port.controls["图片框_加速成功游戏图标"].pictureBytes, "ICONBYTES");
  // The tray tip stays after a stop.
  session->StopGameAcceleration();
  EXPECT_EQ(port.textUtf8("托盘图标"), "加速成功！ 加速线路：香港一线 丢包 0% 抖动 0ms");
  EXPECT_EQ(page(), 2);
  EXPECT_FALSE(active.load());
  EXPECT_EQ(hangUpCount(), 1);
}

TEST_F(GameSessionTest, FailuresShowTheErrorPageWithTheRightWayBack) {
  struct Case {
    const char* what;
    bool stored;
    int propertiesResult;  // the facility refuses the entry
    int dialResult;        // the facility refuses to start the dial
    std::uint32_t code;    // the dial fails later with this code (0: it does not)
    std::string message;   // the facility's message for the code
    const char* errorText;
    const char* caption;
    int hangUps;
  };
  // Only the later dial failures (691, 789, 809) record a hang-up. The cases refused before or at
  // the dial's start record none, even the 602 case, which still counts as a dial.
  const Case cases[] = {
      {"route list not storable", false, 0, 0, 0, "", "Route 写入失败。", "返回游戏界面", 0},
      {"entry refused", true, 1, 0, 0, "", "无法创建VPN连接", "返回游戏界面", 0},
      {"dial refused", true, 0, 602, 0, "", "端口已经打开！", "返回游戏界面", 0},
      {"691", true, 0, 0, 691, gbk("由于用户名或密码无效而拒绝访问。"), "691|由于用户名或密码无效而拒绝访问。",
       "返回游戏界面", 1},
      {"809 without 789", true, 0, 0, 809, gbk("网络连接超时。"), "809|网络连接超时。", "返回更换节点", 1},
      {"789", true, 0, 0, 789, gbk("安全层协商失败。"), "789|安全层协商失败。", "修复789错误", 1},
      {"809 and 789", true, 0, 0, 809, gbk("见错误 789。"), "809|见错误 789。", "修复789错误", 1},
  };
  // The cases share one session. Each case resets the route answer, the facility's results, its
  // recorded calls and the port's controls, and relies on the previous case's way back having
  // returned the session to NotAccelerating.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    routesStored = c.stored;
    {
      std::lock_guard lock(facility.mutex);
      facility.propertiesResult = c.propertiesResult;
      facility.dialResult = c.dialResult;
      facility.calls.clear();
    }
    port.controls.clear();
    start();
    if (c.code != 0) failed(c.code, c.message);
    EXPECT_EQ(session->state(), GameSessionState::Error);
    // A dial is only attempted when the route list was stored and the facility accepted the entry.
    EXPECT_EQ(dials(), c.stored && c.propertiesResult == 0 ? 1 : 0);
    EXPECT_EQ(page(), 3);
    EXPECT_EQ(port.textUtf8("标签_状态1"), "出错 准备高速通道");
    EXPECT_EQ(port.controls["标签_状态1"].colour, 0xFF0000u);
    EXPECT_EQ(port.textUtf8("标签_错误信息"), c.errorText);
    EXPECT_TRUE(port.isVisible("超级按钮_返回游戏界面"));
    EXPECT_FALSE(port.controls["图片框_加速中"].animating);
    EXPECT_EQ(hangUpCount(), c.hangUps);
    // The button caption is only checked for failures that come after a dial; returnCaption is
    // checked for every case and is GBK, so it is converted before comparing.
    if (c.code != 0) {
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
  p.services.fetchGameRoutes = [&folder](const std::string& url) {
    // The download lambda answers an empty string, so the real FetchGameRoutes writes an empty
    // route file into the scratch folder, and acceleration still reaches the success page.
    return tunnel::FetchGameRoutes(url, folder, [](const std::string&) { return std::string(); });
  };
  make(std::move(p));
  accelerate();
  EXPECT_EQ(testing::readFile(dir / tunnel::kGameRouteFile), "");
  EXPECT_EQ(page(), 4);
}

TEST_F(GameSessionTest, ElapsedTimeAndLatencyPerTick) {
  struct Case {
    std::int32_t seconds;
    const char* shown;
  };
  // Minutes are never folded into hours: 3665 s is 61 min 5 s, shown as "61:05", and 6000 s is
  // shown as "100:00".
  for (const Case& c :
       {Case{1, "00:01"}, Case{59, "00:59"}, Case{60, "01:00"}, Case{3665, "61:05"}, Case{6000, "100:00"}}) {
    EXPECT_EQ(ElapsedText(c.seconds), c.shown);
  }
  // The success probe answers 35, ticks 1 to 3 answer 41, 0 and 52, and every later tick repeats
  // 52, which is the figure left on the label.
  latencies = {35, 41, 0, 52};
  accelerate();
  // Until the first tick the label keeps the last acceleration's time.
  port.setText("标签_链接时间", "12:34");
  // Sixty-one one-second ticks bring the count to 61 s, shown as "01:01".
  for (int tick = 1; tick <= 61; ++tick) {
    host.advance(1000);
    settle();
  }
  EXPECT_EQ(port.textUtf8("标签_链接时间"), "01:01");
  EXPECT_EQ(elapsed.load(), 61);
  EXPECT_EQ(probeCount(), 62u);  // the success page's probe and one per tick
  EXPECT_EQ(port.textUtf8("标签_成功延迟"), "52");
  EXPECT_EQ(session->state(), GameSessionState::Accelerated);
  // After a stop the clock's ticks end.
  session->StopGameAcceleration();
  port.takeCalls();
  host.advance(5000);
  settle();
  EXPECT_TRUE(port.takeCalls().empty());
  // No timer is left queued on the host, so the stopped session's tick does not fire again.
  EXPECT_EQ(host.pending(), 0u);
}

TEST_F(GameSessionTest, TheLinkIsMeasuredFromTheProbesOfThisSuccess) {
  struct Case {
    const char* what;
    std::vector<int> answers;  // the success's probe, then one per tick (0: no answer)
    std::vector<int> graph;    // the last minute as the page's graph gets it
    int jitterMs;
    int lossPercent;
  };
  std::vector<int> longRun;  // 70 probes alternating 30 and 40: the graph keeps the last 60
  for (int i = 0; i < 70; ++i) longRun.push_back(i % 2 == 0 ? 30 : 40);
  const Case cases[] = {
      {"steady", {20, 20, 20, 20}, {20, 20, 20, 20}, 0, 0},
      {"jitter is the mean step between answers", {20, 30, 25, 45}, {20, 30, 25, 45}, 12, 0},  // (10+5+20)/3
      {"a lost probe counts as loss and is skipped by jitter", {20, 0, 30, 0}, {20, 0, 30, 0}, 10, 50},
      {"nothing answers", {0, 0, 0}, {0, 0, 0}, 0, 100},
      {"one lost in eight rounds to 13%", {10, 10, 10, 10, 10, 10, 10, 0}, {10, 10, 10, 10, 10, 10, 10, 0}, 0, 13},
      {"a long run", longRun, std::vector<int>(longRun.end() - 60, longRun.end()), 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(m);
      latencies = c.answers;
      // Cleared under m, so each case's probe count begins with its own success probe.
      probed.clear();
    }
    // The previous case's stop already ended its ticks, so each case starts a fresh acceleration
    // with its own success probe as answer one.
    accelerate();
    // The success probe was answer one, so answers.size() - 1 ticks bring the total number of
    // probes to answers.size().
    for (std::size_t tick = 1; tick < c.answers.size(); ++tick) {
      host.advance(1000);
      settle();
    }
    ASSERT_EQ(probeCount(), c.answers.size());
    const LinkQuality& q = session->view().quality;
    EXPECT_EQ(q.samples, static_cast<int>(c.answers.size()));
    EXPECT_EQ(q.jitterMs, c.jitterMs);
    EXPECT_EQ(q.lossPercent, c.lossPercent);
    EXPECT_EQ(port.series("linkQualityGraph"), c.graph);
    const std::string figures = "丢包 " + std::to_string(c.lossPercent) + "% 抖动 " + std::to_string(c.jitterMs) + "ms";
    EXPECT_EQ(port.textUtf8("linkQualityFigures"), figures);
    EXPECT_EQ(port.textUtf8("托盘图标"), "加速成功！ 加速线路：香港一线 " + figures);
    session->StopGameAcceleration();
    settle();
  }
}

TEST(LinkQualityMeter, KeepsFiveMinutesAndForgetsTheOldest) {
  LinkQualityMeter meter;
  // The 100 zeros go in first and are pushed out by the kKeptSamples figures that follow, which is
  // why the expected loss is 0 despite them.
  for (int i = 0; i < 100; ++i) meter.add(0);  // five minutes later these are gone
  for (std::size_t i = 0; i < LinkQualityMeter::kKeptSamples; ++i) meter.add(i % 2 == 0 ? 50 : 54);
  const LinkQuality q = meter.figures();
  EXPECT_EQ(q.samples, 300);
  EXPECT_EQ(q.lossPercent, 0);
  // Alternating 50 and 54 gives a step of 4 between every pair of samples.
  EXPECT_EQ(q.jitterMs, 4);
  EXPECT_EQ(q.lastMinuteMs.size(), 60u);
  // Shown as 0 in the graph, just like a probe that got no answer.
  meter.add(-1);  // a negative figure is no answer
  EXPECT_EQ(meter.figures().lastMinuteMs.back(), 0);
}

TEST_F(GameSessionTest, AProbeStillRunningMakesTheTickSkipItsProbe) {
  accelerate();
  blockProbe = true;
  // advance is not followed by settle here: the tick's probe starts, and awaitWaiter makes sure
  // its worker is held at probeLatch before probesInFlight is read.
  host.advance(1000);
  probeLatch.awaitWaiter();
  EXPECT_EQ(session->probesInFlight(), 1);
  // These ticks advance the clock label with no settle, as "00:03" shows, but they start no probe
  // while one is still in flight.
  host.advance(1000);  // finds the first one running
  host.advance(1000);
  EXPECT_EQ(port.textUtf8("标签_链接时间"), "00:03");  // the count goes on
  // The probe that was held is the second probe overall, so once released it answers 48.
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
  host.advance(1000);
  settle();
  EXPECT_EQ(session->state(), GameSessionState::NotAccelerating);
  EXPECT_EQ(page(), 2);
  EXPECT_FALSE(active.load());
  EXPECT_EQ(hangUpCount(), 1);
  // The label keeps the time from the tick that found the tunnel gone.
  EXPECT_EQ(port.textUtf8("标签_链接时间"), "00:01");
  host.advance(999);
  settle();
  EXPECT_EQ(session->state(), GameSessionState::NotAccelerating);
  EXPECT_EQ(dials(), 1);
  // Set before the restart fires, so the restarted acceleration's ticks find a tunnel address
  // again.
  tunnelAddress = "10.9.0.7";
  host.advance(1);
  settle();
  EXPECT_EQ(page(), 3);
  EXPECT_EQ(port.textUtf8("标签_状态2"), "正在 建立高速连接...");
  ASSERT_EQ(dials(), 2);
  {
    std::lock_guard lock(facility.mutex);
    // The restart dials the same target as before.
    EXPECT_EQ(facility.lastPlan.server, "10.9.0.1");  // the same node
  }
  connected();
  EXPECT_EQ(page(), 4);
  // The clock ticks again from nought: the lost link's ticks ended with it.
  host.advance(1000);
  settle();
  EXPECT_EQ(port.textUtf8("标签_链接时间"), "00:01");
}

TEST_F(GameSessionTest, ReturnWhilePreparingHangsUpYetALaterConnectionStillSucceeds) {
  blockFetch = true;
  session->startGameAcceleration(target());
  // The worker is held inside the fetch, so the way back lands while the session is preparing.
  fetchLatch.awaitWaiter();
  session->OnReturnClicked();
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(hangUpCount(), 1);
  EXPECT_EQ(session->state(), GameSessionState::NotAccelerating);
  fetchLatch.open();
  settle();
  // Going back while preparing hangs up at once, yet the released worker still dials, and the
  // later connection is accepted as a success.
  ASSERT_EQ(dials(), 1);  // the worker was not stopped: it dials
  connected();
  EXPECT_EQ(page(), 4);
  EXPECT_EQ(session->state(), GameSessionState::Accelerated);
}

TEST_F(GameSessionTest, ANotificationOfAnEarlierStartIsDropped) {
  start();
  // The observer captured from the first start is replayed after a second start; its connected
  // event must change neither the port nor the state.
  const tunnel::TunnelObserver first = dialler.tunnelObserver();
  session->OnReturnClicked();
  start();  // a new start
  const tunnel::TunnelObserver second = dialler.tunnelObserver();
  port.takeCalls();
  first(tunnel::TunnelEvent::up(gbk("连接成功"), "lanshu"));
  settle();
  EXPECT_TRUE(port.takeCalls().empty());
  EXPECT_EQ(session->state(), GameSessionState::Dialling);
  // And after the session is gone, its observers do nothing.
  session.reset();
  first(tunnel::TunnelEvent::up(gbk("连接成功"), "lanshu"));
  second(tunnel::TunnelEvent::up(gbk("连接成功"), "lanshu"));
  // With no session, notify's settle only runs the host's ready tasks.
  notify(tunnel::kRascsConnected);
  host.advance(5000);
  EXPECT_TRUE(port.takeCalls().empty());
}

TEST_F(GameSessionTest, TrayStopOnlyWhenAccelerated) {
  // Before any acceleration the tray stop refuses and hangs nothing up; after one stop it refuses
  // again.
  EXPECT_FALSE(session->stopFromTray());
  EXPECT_EQ(hangUpCount(), 0);
  accelerate();
  EXPECT_TRUE(session->stopFromTray());
  EXPECT_EQ(hangUpCount(), 1);
  EXPECT_EQ(page(), 2);
  EXPECT_FALSE(session->stopFromTray());
}

TEST_F(GameSessionTest, TheRepairRunsOnlyFromThe789Caption) {
  testing::RecordingIpsecRepair repair;
  GameSessionParts p = parts();
  p.repair = &repair;
  make(std::move(p));

  start();
  // A 809 failure without 789 in its message offers no repair, so the way back runs no repair
  // steps and shows no message box.
  failed(809, gbk("超时。"));
  session->OnReturnClicked();
  settle();
  EXPECT_TRUE(repair.steps().empty());
  EXPECT_TRUE(port.messages.empty());

  start();
  failed(789, gbk("安全层协商失败。"));
  ASSERT_EQ(port.textUtf8("超级按钮_返回游戏界面"), "修复789错误");
  const int before = hangUpCount();
  session->OnReturnClicked();
  // The second click lands while the repair is running, and the test expects exactly one run: one
  // step list and one message box.
  session->OnReturnClicked();  // a second click while it runs does nothing
  settle();
  EXPECT_EQ(repair.steps(), (std::vector<std::string>{"allowLegacyCiphers", "dialL2tpWithoutIpsec", "enableIkeDaemon",
                                                      "startIkeDaemon"}));
  ASSERT_EQ(port.messages.size(), 1u);
  const auto box = std::find(port.calls.begin(), port.calls.end(),
                             "messageBox 提醒 修复完成，请重启电脑后重试，网吧用户重启加速器即可\n" +
                                 text::gbkToUtf8(tunnel::IpsecRepairConsequence()));
  ASSERT_NE(box, port.calls.end());
  // Searching from the box onward checks that the page switch to 2 is recorded after the message
  // box.
  EXPECT_NE(std::find(box, port.calls.end(), "setPage 选择夹 2"), port.calls.end())
      << "the way back comes after the box";
  EXPECT_EQ(hangUpCount(), before + 1);
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(port.textUtf8("超级按钮_返回游戏界面"), "返回游戏界面");
  EXPECT_TRUE(port.isEnabled("超级按钮_返回游戏界面"));
  EXPECT_FALSE(session->repairRunning());
}

// The states the session went through, without repeats.
std::vector<GameSessionState> statesOf(const std::vector<GameSessionView>& views) {
  std::vector<GameSessionState> out;
  for (const GameSessionView& v : views) {
    if (out.empty() || out.back() != v.state) out.push_back(v.state);
  }
  return out;
}

TEST_F(GameSessionTest, TheStateTable) {
  using S = GameSessionState;
  struct Case {
    const char* what;
    std::function<void(GameSessionTest&)> play;
    std::vector<S> states;
  };
  // Each expected list begins with NotAccelerating, the first view recorded for a freshly made
  // session.
  const std::vector<Case> cases = {
      {"success",
       [](GameSessionTest& t) { t.accelerate(); },
       {S::NotAccelerating, S::Preparing, S::Dialling, S::Optimising, S::Accelerated}},
      {"stop",
       [](GameSessionTest& t) {
         t.accelerate();
         t.session->StopGameAcceleration();
       },
       {S::NotAccelerating, S::Preparing, S::Dialling, S::Optimising, S::Accelerated, S::NotAccelerating}},
      {"tray",
       [](GameSessionTest& t) {
         t.accelerate();
         EXPECT_TRUE(t.session->stopFromTray());
       },
       {S::NotAccelerating, S::Preparing, S::Dialling, S::Optimising, S::Accelerated, S::NotAccelerating}},
      {"no route list",
       [](GameSessionTest& t) {
         t.routesStored = false;
         t.start();
       },
       {S::NotAccelerating, S::Preparing, S::Error}},
      {"refused dial",
       [](GameSessionTest& t) {
         {
           std::lock_guard lock(t.facility.mutex);
           t.facility.dialResult = 602;
         }
         t.start();
       },
       {S::NotAccelerating, S::Preparing, S::Error}},
      {"failed dial",
       [](GameSessionTest& t) {
         t.start();
         t.failed(691, "x");
       },
       {S::NotAccelerating, S::Preparing, S::Dialling, S::Error}},
      {"way back from the error",
       [](GameSessionTest& t) {
         t.start();
         t.failed(691, "x");
         t.session->OnReturnClicked();
       },
       {S::NotAccelerating, S::Preparing, S::Dialling, S::Error, S::NotAccelerating}},
      {"way back while dialling",
       [](GameSessionTest& t) {
         t.start();
         // A way back during dialling makes the later connection do nothing, unlike a way back
         // during preparing, which still leads to success.
         t.session->OnReturnClicked();
         t.connected();
       },
       {S::NotAccelerating, S::Preparing, S::Dialling, S::NotAccelerating}},
      {"tunnel lost and the restart",
       [](GameSessionTest& t) {
         t.accelerate();
         t.tunnelAddress = "";
         t.host.advance(1000);
         t.settle();
         t.tunnelAddress = "10.9.0.7";
         // This second one-second advance covers the restart delay that follows the lost tunnel.
         t.host.advance(1000);
         t.settle();
         t.connected();
       },
       {S::NotAccelerating, S::Preparing, S::Dialling, S::Optimising, S::Accelerated, S::NotAccelerating, S::Preparing,
        S::Dialling, S::Optimising, S::Accelerated}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Every case begins from the same inputs: dials accepted, routes stored, a live tunnel
      // address, no open tunnel, no recorded views, and a new session.
      std::lock_guard lock(facility.mutex);
      facility.dialResult = 0;
    }
    routesStored = true;
    tunnelAddress = "10.9.0.6";
    dialler.HangUpTunnel();
    views.clear();
    make(parts());
    c.play(*this);
    EXPECT_EQ(statesOf(views), c.states);
  }
}

TEST_F(GameSessionTest, TheWayBackOrAFailureDuringTheOptimisingPauseEndsTheStart) {
  for (const bool byFailure : {false, true}) {
    SCOPED_TRACE(byFailure ? "failure" : "way back");
    make(parts());
    start();
    notify(tunnel::kRascsConnected);
    ASSERT_EQ(session->state(), GameSessionState::Optimising);
    if (byFailure) {
      failed(809, gbk("超时。"));
      EXPECT_EQ(session->state(), GameSessionState::Error);
    } else {
      session->OnReturnClicked();
      EXPECT_EQ(session->state(), GameSessionState::NotAccelerating);
    }
    // Counted here so the test can show that neither the end of the pause nor the later ticks dial
    // again.
    const int dialsBefore = dials();
    // The pause ends, the probe answers: none of it may bring the success page back.
    host.advance(1000);
    settle();
    host.advance(5000);
    settle();
    EXPECT_NE(session->state(), GameSessionState::Accelerated);
    EXPECT_NE(page(), 4);
    EXPECT_FALSE(active.load());
    EXPECT_EQ(dials(), dialsBefore);
    EXPECT_EQ(host.pending(), 0u) << "no tick keeps running";
  }
}

TEST_F(GameSessionTest, EveryStartResetsTheWayBack) {
  start();
  failed(789, gbk("安全层协商失败。"));
  ASSERT_EQ(port.textUtf8("超级按钮_返回游戏界面"), "修复789错误");
  // A start that does not pass the way back (the restart of a lost tunnel, a second click) must not
  // carry the repair offer over to its own, unrelated error.
  start();
  EXPECT_EQ(port.textUtf8("超级按钮_返回游戏界面"), "返回游戏界面");
  failed(691, gbk("拒绝访问。"));
  EXPECT_EQ(port.textUtf8("超级按钮_返回游戏界面"), "返回游戏界面");
  EXPECT_FALSE(session->view().repairOffered);
  // A failure that reaches a start the user already left changes nothing.
  start();
  session->OnReturnClicked();
  const lanshu::testing::RecordingTunnelFacility::Notifier late = facility.lastNotifier();
  {
    std::lock_guard lock(facility.mutex);
    facility.message = gbk("安全层协商失败。");
  }
  late(0, 789);
  settle();
  EXPECT_EQ(port.textUtf8("超级按钮_返回游戏界面"), "返回游戏界面");
  EXPECT_EQ(page(), 2);
}

TEST_F(GameSessionTest, QuittingWhileDiallingLeavesNothingRunning) {
  start();
  ASSERT_EQ(session->state(), GameSessionState::Dialling);
  const tunnel::TunnelObserver observer = dialler.tunnelObserver();
  // After the reset, neither the connected event nor ten seconds of clock time may set the
  // acceleration flag.
  session.reset();
  observer(tunnel::TunnelEvent::up(gbk("连接成功"), "lanshu"));
  host.advance(10000);
  EXPECT_FALSE(active.load());
}

// The threads of this process, as the kernel counts them.
int threadCount() {
  // Reads the process's own "Threads:" line, which exists only on Linux; -1 means the line was not
  // found. substr(8) skips the eight characters of "Threads:", and stoi skips the whitespace that
  // follows.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

TEST_F(GameSessionTest, TheSteadyStateStartsNoThreadPerTick) {
  accelerate();
  // The session's one worker carries every probe: ten ticks, ten probes, not one thread more.
  const std::size_t before = probeCount();
  // The thread count is sampled right after each advance, before settle, while that tick's probe
  // may still be running.
  const int threads = threadCount();
  int most = threads;
  for (int tick = 0; tick < 10; ++tick) {
    host.advance(1000);
    most = std::max(most, threadCount());
    settle();
  }
  EXPECT_EQ(probeCount(), before + 10);
  EXPECT_EQ(most, threads);
}

}  // namespace
}  // namespace lanshu::session
