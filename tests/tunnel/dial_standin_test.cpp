// Dials through the Linux tunnel facility against the pppd stand-in, which loads the real
// state-report plugin and holds a real TUN interface "lanshu" inside a test network namespace.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/journal.h"
#include "platform/tunnel_facility.h"
#include "support/netns.h"
#include "support/tunnel/charon_turn.h"
#include "text/gbk.h"
#include "tunnel/dial.h"
#include "tunnel/protocol_choice.h"

namespace lanshu::tunnel {
namespace {

using namespace std::chrono_literals;
using text::gbk;
namespace fs = std::filesystem;

const std::string kStandIn = std::string(LANSHU_BINARY_DIR) + "/tests/support/pppd_standin/pppd_standin";
const std::string kPlugin = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-report.so";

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
      if (std::this_thread::get_id() == m_callerThread) m_onCallerThread = true;
      m_changed.notify_all();
    };
  }
  bool waitFor(DialState state, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
      for (const Seen& s : m_seen)
        if (s.state == state) return true;
      return false;
    });
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }
  bool onCallerThread() {
    std::lock_guard lock(m_mutex);
    return m_onCallerThread;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Seen> m_seen;
  std::thread::id m_callerThread = std::this_thread::get_id();
  bool m_onCallerThread = false;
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

std::string interfaceOf(const testing::NetNamespace& ns) {
  std::string out;
  return ns.run({"ip", "-4", "-o", "addr", "show", "dev", "lanshu"}, &out) == 0 ? out : std::string();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class DialStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kStandIn) || !fs::exists(kPlugin)) GTEST_SKIP() << "pppd stand-in or plugin not built (ppp-dev)";
    LANSHU_REQUIRE_NETNS();
    char dir[] = "/tmp/lanshu-dial-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_dir = std::string(dir) + "/";
    platform::TunnelFacilityConfig config;
    config.privateDir = m_dir;
    config.pppdPath = kStandIn;
    config.pluginPath = kPlugin;
    config.pidDir = m_dir;
    config.connectDeadline = 1500ms;
    m_facility = platform::MakeLinuxTunnelFacility(config);
    m_dialler = std::make_unique<Dialler>(*m_facility, [](int) {});
    ::setenv("LANSHU_STANDIN_RUNDIR", m_dir.c_str(), 1);
  }
  void TearDown() override {
    if (!m_facility) return;
    m_dialler->HangUpTunnel();
    m_dialler.reset();   // first: a dial ending now must not call into a dialler being destroyed
    m_facility.reset();  // ends and joins every dial
    for (const char* v : {"LANSHU_STANDIN_PEER", "LANSHU_STANDIN_SECRET", "LANSHU_STANDIN_HOLD_MS",
                          "LANSHU_STANDIN_RUNDIR", "LANSHU_L2TP_SECRET"})
      ::unsetenv(v);
    fs::remove_all(m_dir);
  }
  VpnEntryRequest request(const std::string& password) const {
    VpnEntryRequest r;
    r.entryName = "lanshu";
    r.serverAddress = "127.0.0.1";
    r.userName = "player";
    r.password = password;
    r.vpnStrategy = 1;
    r.phonebookPath = m_dir + "test.pbk";
    return r;
  }
  bool optionsLeft() const {
    for (const auto& e : fs::directory_iterator(m_dir))
      if (e.path().extension() == ".options") return true;
    return false;
  }

  // A dial of an entry whose IKE SA a charon holds is refused (602): no charon of another test may
  // be setting one up for "lanshu" meanwhile.
  testing::CharonTurn m_charonTurn;
  std::string m_dir;
  std::unique_ptr<platform::Journal> m_journal;  // outlives the facility that records in it
  std::unique_ptr<platform::TunnelFacility> m_facility;
  std::unique_ptr<Dialler> m_dialler;
};

TEST_F(DialStandInTest, Scenarios) {
  const std::vector<Seen> toAuth =
      progress({"正在打开端口", "端口打开", "正在连接设备", "设备已连接上", "所有设备已连接上", "开始认证"});
  const std::vector<Seen> toConnected =
      join(join(toAuth, progress({"认证通过", "连接中请等待...", "连接中请等待...", "连接中请等待..."})),
           {{gbk("连接成功"), DialState::Connected}});
  enum class Then { HangUpWhenConnected, HangUpWhileDialling, Wait };
  struct Scenario {
    const char* what;
    const char* peer;
    const char* secret;
    const char* holdMs;
    Then then;
    std::vector<Seen> expected;
  };
  const Scenario scenarios[] = {
      {"success, then SIGTERM from a hang-up", "accept", "s3cret pass\"word\\", "", Then::HangUpWhenConnected,
       toConnected},
      {"wrong password", "accept", "another", "", Then::Wait,
       join(toAuth, {{"691|" + gbk("由于用户名或密码无效而拒绝访问。"), DialState::Failed}})},
      {"peer dead after connecting", "dies", "", "700", Then::Wait,
       join(toConnected, {{gbk("断开连接"), DialState::Idle}})},
      {"silent peer: our deadline", "silent", "", "30000", Then::Wait,
       join(progress({"正在打开端口", "端口打开", "正在连接设备", "设备已连接上", "所有设备已连接上"}),
            {{"718|" + gbk("等待远程计算机的有效响应时连接超时。"), DialState::Failed}})},
      {"hang-up while dialling", "silent", "", "30000", Then::HangUpWhileDialling,
       progress({"正在打开端口", "端口打开", "正在连接设备", "设备已连接上", "所有设备已连接上"})},
      {"control connection refused", "refused", "", "", Then::Wait,
       join(progress({"正在打开端口", "端口打开", "正在连接设备"}),
            {{"800|" + gbk("无法建立 VPN 连接：VPN 服务器无法访问。"), DialState::Failed}})},
  };
  const std::string password = "s3cret pass\"word\\";
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    testing::NetNamespace ns("dial");
    ASSERT_TRUE(ns.ok());
    ::setenv("LANSHU_STANDIN_PEER", s.peer, 1);
    ::setenv("LANSHU_STANDIN_SECRET", s.secret, 1);
    ::setenv("LANSHU_STANDIN_HOLD_MS", s.holdMs, 1);
    Recorder recorder;
    {
      testing::NetNamespace::Enter inside(ns);  // pppd starts in the namespace of the dialling thread
      const ConnectResult started = m_dialler->ConnectTunnel(request(password), recorder.observer());
      ASSERT_TRUE(started.underWay) << started.errorText;
      if (s.then == Then::HangUpWhileDialling) {
        // A second dial while this one is under way is refused.
        const ConnectResult second = m_dialler->ConnectTunnel(request(password), recorder.observer());
        EXPECT_FALSE(second.underWay);
        EXPECT_EQ(second.errorText, gbk("正在连接中！稍后再拨"));
      }
    }
    const std::string pidFile = m_dir + "ppp-lanshu.pid";
    switch (s.then) {
      case Then::HangUpWhenConnected:
        ASSERT_TRUE(recorder.waitFor(DialState::Connected, 5s));
        EXPECT_NE(interfaceOf(ns).find("inet 10.8.0.7 peer 10.8.0.1/32"), std::string::npos) << interfaceOf(ns);
        EXPECT_FALSE(optionsLeft()) << "the options file holds the password and must be gone";
        EXPECT_TRUE(fs::exists(pidFile));
        m_dialler->HangUpTunnel();
        m_dialler->HangUpTunnel();  // the second finds nothing to end
        EXPECT_EQ(m_dialler->dialState(), DialState::Idle);
        break;
      case Then::HangUpWhileDialling:
        ASSERT_TRUE(waitUntil([&] { return recorder.seen().size() >= 5; }, 5s));
        m_dialler->HangUpTunnel();
        break;
      case Then::Wait:
        if (s.expected.back().state == DialState::Idle) {
          ASSERT_TRUE(recorder.waitFor(DialState::Connected, 5s));
          EXPECT_NE(interfaceOf(ns).find("inet 10.8.0.7 peer 10.8.0.1/32"), std::string::npos);
          ASSERT_TRUE(recorder.waitFor(DialState::Idle, 5s));
        } else {
          ASSERT_TRUE(recorder.waitFor(DialState::Failed, 5s));
          EXPECT_EQ(m_dialler->dialState(), DialState::Failed);
        }
        break;
    }
    EXPECT_TRUE(waitUntil([&] { return interfaceOf(ns).empty() && !fs::exists(pidFile); }, 5s))
        << "the interface and the pid file go with pppd";
    std::this_thread::sleep_for(200ms);  // nothing more may arrive after the end
    EXPECT_EQ(recorder.seen(), s.expected);
    EXPECT_FALSE(recorder.onCallerThread());
    EXPECT_FALSE(optionsLeft());
    m_dialler->HangUpTunnel();
  }
  // No file the dials left holds the password.
  for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << e.path();
  }
}

// Another process of the client (lanshu-cli hangup) has no handle: it finds pppd by its pid file.
TEST_F(DialStandInTest, HangUpByEntryNameFindsPppdByItsPidFile) {
  testing::NetNamespace ns("hang");
  ASSERT_TRUE(ns.ok());
  Recorder recorder;
  {
    testing::NetNamespace::Enter inside(ns);
    ASSERT_TRUE(m_dialler->ConnectTunnel(request("pw"), recorder.observer()).underWay);
  }
  ASSERT_TRUE(recorder.waitFor(DialState::Connected, 5s));
  platform::TunnelFacilityConfig config;
  config.privateDir = m_dir;
  config.pppdPath = kStandIn;
  config.pidDir = m_dir;
  platform::MakeLinuxTunnelFacility(config)->disconnectEntry("lanshu");
  ASSERT_TRUE(recorder.waitFor(DialState::Idle, 5s)) << "the dialling process sees the link go";
  EXPECT_EQ(recorder.seen().back(), (Seen{gbk("断开连接"), DialState::Idle}));
  EXPECT_TRUE(waitUntil([&] { return interfaceOf(ns).empty(); }, 5s));
}

// With a journal, the facility writes down the options file before it holds the password and pppd
// as soon as it runs, and erases each as it removes or ends it; a replay (what a successor does after
// a kill) ends the pppd of a link it finds, and the link goes.
TEST_F(DialStandInTest, JournalFollowsPppdAndItsOptionsAndItsReplayEndsTheLink) {
  auto opened = platform::Journal::open(m_dir + "undo.journal");
  ASSERT_TRUE(opened.isOk()) << opened.error().detail;
  const std::unique_ptr<platform::Journal> journal = std::move(opened.value());
  platform::TunnelFacilityConfig config;
  config.privateDir = m_dir;
  config.pppdPath = kStandIn;
  config.pluginPath = kPlugin;
  config.pidDir = m_dir;
  config.journal = journal.get();
  const auto facility = platform::MakeLinuxTunnelFacility(config);
  Dialler dialler(*facility, [](int) {});
  testing::NetNamespace ns("jrnl");
  ASSERT_TRUE(ns.ok());
  auto connect = [&](Recorder& recorder) {
    testing::NetNamespace::Enter inside(ns);
    ASSERT_TRUE(dialler.ConnectTunnel(request("pw"), recorder.observer()).underWay);
  };

  Recorder first;
  connect(first);
  ASSERT_TRUE(first.waitFor(DialState::Connected, 5s));
  const auto live = journal->live();
  ASSERT_EQ(live.size(), 1u) << "the options file is gone once pppd has read it: only pppd is left";
  const auto* pppd = std::get_if<platform::JournalProcess>(&live[0].second);
  ASSERT_NE(pppd, nullptr);
  std::ifstream pidFile(m_dir + "ppp-lanshu.pid");
  long pid = 0;
  ASSERT_TRUE(pidFile >> pid);
  EXPECT_EQ(pppd->pid, pid);
  EXPECT_EQ(pppd->comm, "pppd_standin");
  dialler.HangUpTunnel();
  EXPECT_TRUE(waitUntil([&] { return journal->live().empty(); }, 5s)) << "ended by the hang-up: erased";

  Recorder second;
  connect(second);
  ASSERT_TRUE(second.waitFor(DialState::Connected, 5s));
  const platform::JournalReplayReport report = journal->replay();
  EXPECT_EQ(report.processesEnded, 1);
  EXPECT_TRUE(second.waitFor(DialState::Idle, 5s)) << "the dial sees its link go";
  EXPECT_TRUE(waitUntil([&] { return interfaceOf(ns).empty(); }, 5s));
  EXPECT_FALSE(optionsLeft());
}

// A second dial of a connected entry is refused with 602 before anything starts, whether this
// process or another one (another facility, as a second lanshu-cli has) holds the link; the first
// link stays up and no second pppd is started.
TEST_F(DialStandInTest, SecondDialOfAConnectedEntryIsRefusedAndTheLinkStays) {
  testing::NetNamespace ns("twice");
  ASSERT_TRUE(ns.ok());
  Recorder recorder;
  {
    testing::NetNamespace::Enter inside(ns);
    ASSERT_TRUE(m_dialler->ConnectTunnel(request("pw"), recorder.observer()).underWay);
  }
  ASSERT_TRUE(recorder.waitFor(DialState::Connected, 5s));
  std::ifstream pidIn(m_dir + "ppp-lanshu.pid");
  long firstPid = 0;
  ASSERT_TRUE(pidIn >> firstPid);

  // This process again, through the dialler.
  Recorder second;
  {
    testing::NetNamespace::Enter inside(ns);
    const ConnectResult again = m_dialler->ConnectTunnel(request("pw"), second.observer());
    EXPECT_FALSE(again.underWay);
    EXPECT_EQ(again.errorText, gbk("端口已经打开！"));
  }
  // Another process: its own facility, the same machine's pid files.
  platform::TunnelFacilityConfig config;
  config.privateDir = m_dir + "other/";
  fs::create_directories(config.privateDir);
  config.pppdPath = kStandIn;
  config.pluginPath = kPlugin;
  config.pidDir = m_dir;
  auto other = platform::MakeLinuxTunnelFacility(config);
  const VpnEntryRequest r = request("pw");
  bool notified = false;
  const auto refused = other->connect(BuildTunnelPlan(r), [&](const TunnelEvent&) { notified = true; });
  ASSERT_FALSE(refused.isOk());
  EXPECT_EQ(refused.error().code, 602);
  EXPECT_EQ(other->errorString(602), gbk("指定的端口已经打开。"));
  other.reset();
  EXPECT_FALSE(notified);
  EXPECT_TRUE(fs::is_empty(config.privateDir)) << "nothing was written for the refused dial";

  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(second.seen().empty());
  EXPECT_EQ(recorder.seen().back().state, DialState::Connected) << "the first link stays up";
  EXPECT_NE(interfaceOf(ns).find("inet 10.8.0.7 peer 10.8.0.1/32"), std::string::npos);
  std::ifstream pidAgain(m_dir + "ppp-lanshu.pid");
  long pidNow = 0;
  EXPECT_TRUE(pidAgain >> pidNow);
  EXPECT_EQ(pidNow, firstPid);
  m_dialler->HangUpTunnel();
  EXPECT_TRUE(waitUntil([&] { return interfaceOf(ns).empty(); }, 5s));
}

// The default strategy (0) dials PPTP, and L2TP for the same entry when PPTP fails; the protocol
// that connected goes first the next time. L2TP is dialled without IPsec here (the repair's
// setting: no IKE on this machine), through an xl2tpd stand-in that starts the pppd stand-in with
// the options file the facility wrote for it, as xl2tpd starts pppd.
TEST_F(DialStandInTest, DefaultStrategyFallsBackAndRemembersTheProtocolThatConnected) {
  m_dialler.reset();
  m_facility.reset();
  platform::TunnelFacilityConfig config;
  config.privateDir = m_dir;
  config.pppdPath = kStandIn;
  config.pluginPath = kPlugin;
  config.pidDir = m_dir;
  config.connectDeadline = 1500ms;
  config.settingsPath = m_dir + "tunnel.ini";
  config.protocolChoicesPath = m_dir + "config/" + kProtocolChoicesFileName;
  std::ofstream(config.settingsPath) << "[l2tp]\nipsec=0\n";
  // xl2tpd -D -c CONF -C CONTROL -p PIDFILE: once told "c NAME" on its control FIFO, runs pppd with
  // the options file of its configuration; a TERM ends both. LANSHU_L2TP_SECRET is the password
  // the L2TP peer accepts (the PPTP peer's is LANSHU_STANDIN_SECRET).
  config.xl2tpdPath = m_dir + "xl2tpd";
  std::ofstream(config.xl2tpdPath) << "#!/bin/sh\n"
                                      "conf=$3; control=$5; pppd=\n"
                                      "echo ran >>" +
                                          m_dir +
                                          "xl2tpd.ran\n"
                                          "trap '[ -n \"$pppd\" ] && kill $pppd; exit 0' TERM\n"
                                          "mkfifo \"$control\"; cat \"$control\" >" +
                                          m_dir +
                                          "l2tp.control &\n"
                                          "while ! grep -q '^c ' " +
                                          m_dir +
                                          "l2tp.control 2>/dev/null; do sleep 0.05; done\n"
                                          "LANSHU_STANDIN_PEER=accept LANSHU_STANDIN_SECRET=\"$LANSHU_L2TP_SECRET\" " +
                                          kStandIn +
                                          " file \"$(sed -n 's/^pppoptfile = //p' \"$conf\")\" &\n"
                                          "pppd=$!\n"
                                          "while kill -0 $pppd 2>/dev/null; do sleep 0.05; done\n";
  ::chmod(config.xl2tpdPath.c_str(), 0700);
  m_journal = std::move(platform::Journal::open(m_dir + "undo.journal").value());
  config.journal = m_journal.get();
  m_facility = platform::MakeLinuxTunnelFacility(config);
  m_dialler = std::make_unique<Dialler>(*m_facility, [](int) {});
  auto xl2tpdRuns = [&] {
    std::ifstream in(m_dir + "xl2tpd.ran");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  auto remembered = [&]() -> std::string {
    std::ifstream in(config.protocolChoicesPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto choices = ParseProtocolChoices(text);
    const auto it = choices.worked.find("lanshu");
    return it == choices.worked.end() ? "" : it->second == AutoProtocol::Pptp ? "pptp" : "l2tp";
  };

  struct Case {
    const char* what;
    const char* pptpPeer;
    const char* l2tpSecret;  // the password is "pw"
    int attempts;            // dials started, counted by their first state
    int l2tpAttempts;
    std::string end;  // the last text: the connection, or the failure of the last attempt
    const char* rememberedAfter;
  };
  const Case cases[] = {
      {"PPTP refused: L2TP connects and is remembered", "refused", "pw", 2, 1, gbk("连接成功"), "l2tp"},
      {"L2TP first now, though PPTP would connect", "accept", "pw", 1, 1, gbk("连接成功"), "l2tp"},
      {"L2TP refuses the password: PPTP connects and is remembered", "accept", "other", 2, 1, gbk("连接成功"), "pptp"},
      {"both fail: the last attempt's error", "refused", "other", 2, 1,
       "691|" + gbk("由于用户名或密码无效而拒绝访问。"), "pptp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::NetNamespace ns("auto");
    ASSERT_TRUE(ns.ok());
    ::setenv("LANSHU_STANDIN_PEER", c.pptpPeer, 1);
    ::setenv("LANSHU_STANDIN_SECRET", "pw", 1);
    ::setenv("LANSHU_L2TP_SECRET", c.l2tpSecret, 1);
    fs::remove(m_dir + "l2tp.control");
    const int l2tpBefore = xl2tpdRuns();
    VpnEntryRequest r = request("pw");
    r.vpnStrategy = kVsDefault;
    Recorder recorder;
    {
      testing::NetNamespace::Enter inside(ns);
      ASSERT_TRUE(m_dialler->ConnectTunnel(r, recorder.observer()).underWay);
    }
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto seen = recorder.seen();
          return !seen.empty() && seen.back().state != DialState::Progress;
        },
        10s));
    const std::vector<Seen> seen = recorder.seen();
    int attempts = 0;
    for (const Seen& s : seen) attempts += s.text == gbk("正在打开端口") ? 1 : 0;
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(xl2tpdRuns() - l2tpBefore, c.l2tpAttempts);
    EXPECT_EQ(seen.back().text, c.end);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i)
      EXPECT_EQ(seen[i].state, DialState::Progress) << "a failed first attempt is not reported: " << seen[i].text;
    if (seen.back().state == DialState::Connected) {
      EXPECT_NE(interfaceOf(ns).find("inet 10.8.0.7 peer 10.8.0.1/32"), std::string::npos) << interfaceOf(ns);
      std::string recordedTool;
      for (const auto& [id, record] : m_journal->live())
        if (const auto* p = std::get_if<platform::JournalProcess>(&record)) recordedTool = p->comm;
      EXPECT_EQ(recordedTool, remembered() == "l2tp" ? "xl2tpd" : "pppd_standin") << "the tool of the link";
    }
    EXPECT_EQ(remembered(), c.rememberedAfter);
    m_dialler->HangUpTunnel();
    auto pppdLives = [&] {
      std::ifstream in(m_dir + "ppp-lanshu.pid");
      long pid = 0;
      return in >> pid && pid > 1 && ::kill(static_cast<pid_t>(pid), 0) == 0;
    };
    EXPECT_TRUE(waitUntil([&] { return interfaceOf(ns).empty() && !pppdLives(); }, 5s))
        << "the link goes with the hang-up";
    EXPECT_FALSE(optionsLeft());
    EXPECT_TRUE(waitUntil([&] { return m_journal->live().empty(); }, 5s))
        << "the tools and files the facility ended and removed are erased from the journal";
  }
  struct stat st {};
  ASSERT_EQ(::stat(config.protocolChoicesPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A hang-up while the first attempt runs ends the dial: no second attempt follows.
  {
    ::setenv("LANSHU_STANDIN_PEER", "silent", 1);
    ::setenv("LANSHU_STANDIN_HOLD_MS", "30000", 1);
    const int l2tpBefore = xl2tpdRuns();
    testing::NetNamespace ns("auto-hangup");
    ASSERT_TRUE(ns.ok());
    VpnEntryRequest r = request("pw");
    r.vpnStrategy = kVsDefault;
    Recorder recorder;
    {
      testing::NetNamespace::Enter inside(ns);
      ASSERT_TRUE(m_dialler->ConnectTunnel(r, recorder.observer()).underWay);
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.seen().size() >= 3; }, 5s));
    const std::size_t seenBefore = recorder.seen().size();
    m_dialler->HangUpTunnel();
    std::this_thread::sleep_for(2500ms);  // past the attempt's deadline: a second attempt would have begun
    EXPECT_EQ(recorder.seen().size(), seenBefore);
    EXPECT_EQ(xl2tpdRuns(), l2tpBefore);
    ::unsetenv("LANSHU_STANDIN_HOLD_MS");
  }

  // Any other strategy dials its own protocol only: PPTP refused is the failure of strategy 1.
  ::setenv("LANSHU_STANDIN_PEER", "refused", 1);
  const int l2tpBefore = xl2tpdRuns();
  testing::NetNamespace ns("pptp-only");
  ASSERT_TRUE(ns.ok());
  Recorder recorder;
  {
    testing::NetNamespace::Enter inside(ns);
    ASSERT_TRUE(m_dialler->ConnectTunnel(request("pw"), recorder.observer()).underWay);
  }
  ASSERT_TRUE(recorder.waitFor(DialState::Failed, 5s));
  EXPECT_EQ(recorder.seen().back().text, "800|" + gbk("无法建立 VPN 连接：VPN 服务器无法访问。"));
  EXPECT_EQ(xl2tpdRuns(), l2tpBefore);
  EXPECT_EQ(remembered(), "pptp");
}

}  // namespace
}  // namespace lanshu::tunnel
