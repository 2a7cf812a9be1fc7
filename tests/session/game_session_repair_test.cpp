// The IPsec repair end to end: the game session over the Linux tunnel facility and the Linux
// repair actions, with stand-ins for strongSwan and xl2tpd (this machine cannot negotiate IPsec
// with a server) and the settings file in a scratch config folder. An L2TP/IPsec dial fails with
// 789, the return button offers the repair, its click writes the settings, and the next dial of
// the game (strategy 3) runs L2TP without any IKE step.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/tunnel/ipsec_repair.h"
#include "platform/linux/tunnel/kernel_support.h"
#include "platform/linux/tunnel/tunnel_settings_file.h"
#include "platform/tunnel_facility.h"
#include "session/game_session.h"
#include "shell/game_page.h"
#include "support/manual_session_host.h"
#include "support/recording_window_port.h"
#include "support/scratch_dir.h"
#include "support/tunnel/charon_turn.h"
#include "text/gbk.h"
#include "tunnel/dial.h"
#include "tunnel/tunnel_settings.h"
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::session {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::readFile;

const char* const kVici = "/var/run/charon.vici";
const char* const kPython = "/usr/bin/python3";

bool viciAnswers() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", kVici);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class GameSessionRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (viciAnswers()) GTEST_SKIP() << "an IKE daemon runs here already";
    if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no python3 for the charon stand-in";
    const std::string d = m_dir.path();
    m_config.privateDir = d;
    m_config.settingsPath = d + "config/tunnel.ini";
    m_config.pluginPath = "/nonexistent/lanshu-report.so";
    m_config.connectDeadline = 1500ms;
    // swanctl: the server turns every proposal down (on a kernel with ESP the dial gets that far).
    m_config.swanctlPath = script("swanctl", "echo \"$@\" >>" + d +
                                                 "swanctl.ran\n"
                                                 "case \"$1\" in --initiate)\n"
                                                 "  echo 'received NO_PROPOSAL_CHOSEN notify error'; exit 1;;\n"
                                                 "esac\n");
    // charon: answers on its control socket until ended, as the daemon does. Like the daemon, it
    // first removes a socket file that a charon which ended without cleaning up left behind.
    m_config.charonPath =
        script("charon", "echo ran >>" + d + "charon.ran\necho $$ >" + d + "charon.pid\nexec " + kPython +
                             " -c 'import os, socket\n"
                             "s = socket.socket(socket.AF_UNIX)\n"
                             "if os.path.exists(\"" +
                             kVici + "\"): os.unlink(\"" + kVici +
                             "\")\n"
                             "s.bind(\"" +
                             kVici +
                             "\")\n"
                             "s.listen(16)\n"
                             "while True: s.accept()[0].close()'\n");
    // xl2tpd -D -c CONF -C CONTROL -p PIDFILE: keeps its configuration and the pppd options it
    // names, takes the control FIFO's command, runs until ended.
    m_config.xl2tpdPath = script("xl2tpd", "conf=$3; control=$5\ncp \"$conf\" " + d +
                                               "seen-xl2tpd.conf\n"
                                               "cp \"$(sed -n 's/^pppoptfile = //p' \"$conf\")\" " +
                                               d +
                                               "seen-pppd.options\n"
                                               "mkfifo \"$control\"; cat \"$control\" >" +
                                               d +
                                               "seen-control &\n"
                                               "trap 'exit 0' TERM\nwhile :; do sleep 0.05; done\n");
    m_facility = platform::MakeLinuxTunnelFacility(m_config);
    m_dialler = std::make_unique<tunnel::Dialler>(*m_facility, [](int) {});
    m_repair = platform::MakeLinuxIpsecRepairActions(m_config);

    GameSessionParts p;
    p.host = &m_host;
    p.dialler = m_dialler.get();
    p.acceleration = &m_acceleration;
    p.services.dialRequest = [d](const std::string& server, const std::string& user, const std::string& key) {
      return tunnel::GameVpnEntryRequest(server, user, key, "game-password", d);
    };
    p.services.fetchGameRoutes = [](const std::string&) { return true; };
    p.barValue = [] { return 95; };
    p.repair = m_repair.get();
    m_session = std::make_unique<GameSession>(std::move(p));
    m_session->subscribe([this](const GameSessionView& view) { m_presenter.show(view); });
  }

  void TearDown() override {
    m_session.reset();
    if (m_dialler) m_dialler->HangUpTunnel();
    m_dialler.reset();
    m_facility.reset();  // joins the dial
    std::ifstream pidFile(m_dir / "charon.pid");
    if (int pid = 0; pidFile >> pid && pid > 1) {
      ::kill(pid, SIGTERM);
      for (int i = 0; i < 100 && viciAnswers(); ++i) std::this_thread::sleep_for(20ms);
    }
    for (const char* f : {"charon.vici", "charon.ctl", "charon.pid"})
      if (m_startedCharon) fs::remove(std::string("/var/run/") + f);
  }

  std::string script(const std::string& name, const std::string& body) {
    const std::string path = m_dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0700);
    return path;
  }

  // Runs what the session posted until `done` holds (at most 10 s).
  bool runUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      m_host.runReady();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::string caption() { return m_port.textUtf8("超级按钮_返回游戏界面"); }
  // A start of the game's acceleration that ends in an error page.
  void startAndAwaitError() {
    m_session->startGameAcceleration(
        {text::gbk("香港一线"), "127.0.0.1", "player", "node-key", "http://127.0.0.1/r/1.txt", ""});
    ASSERT_TRUE(runUntil([&] { return m_session->state() == GameSessionState::Error; }))
        << GameSessionStateName(m_session->state());
  }

  testing::CharonTurn m_turn;  // /var/run/charon.vici is one per machine
  testing::ScratchDir m_dir;
  platform::TunnelFacilityConfig m_config;
  testing::RecordingWindowPort m_port;
  shell::GamePagePresenter m_presenter{m_port,
                                       [this](GamePage page) { m_port.setPage("选择夹", shell::GamePageIndex(page)); }};
  testing::ManualSessionHost m_host;
  tunnel::AccelerationState m_acceleration;
  std::unique_ptr<platform::TunnelFacility> m_facility;
  std::unique_ptr<tunnel::Dialler> m_dialler;
  std::unique_ptr<tunnel::IpsecRepairActions> m_repair;
  std::unique_ptr<GameSession> m_session;
  bool m_startedCharon = false;
};

TEST_F(GameSessionRepairTest, A789DialIsRepairedAndTheNextDialIsL2tpWithoutIpsec) {
  // 1. L2TP/IPsec fails with 789: at once on a kernel without ESP, else when the server turns the
  // proposals down.
  startAndAwaitError();
  EXPECT_TRUE(contains(m_port.textUtf8("标签_错误信息"), "789")) << m_port.textUtf8("标签_错误信息");
  ASSERT_EQ(caption(), "修复789错误");
  EXPECT_FALSE(fs::exists(m_config.settingsPath));
  if (platform::KernelHasEsp()) {
    EXPECT_TRUE(contains(readFile(m_dir / "swanctl.ran"), "--initiate"));
  }

  // 2. The click runs the four steps on a worker: the settings file, then our charon, which answers.
  m_session->OnReturnClicked();
  m_startedCharon = true;
  ASSERT_TRUE(runUntil([&] { return !m_session->repairRunning() && m_session->workersRunning() == 0; }));
  m_host.runReady();
  // The product's words, and in the same box that IPsec is off from now on and how to undo it.
  ASSERT_EQ(m_port.messages.size(), 1u);
  EXPECT_EQ(m_port.messages[0].rfind("修复完成，请重启电脑后重试，网吧用户重启加速器即可\n", 0), 0u) << m_port.messages[0];
  EXPECT_NE(m_port.messages[0].find("IPsec"), std::string::npos) << m_port.messages[0];
  EXPECT_NE(m_port.messages[0].find("lanshu-cli repair --undo"), std::string::npos) << m_port.messages[0];
  EXPECT_EQ(readFile(m_config.settingsPath), tunnel::TunnelSettingsText({true, true}));
  EXPECT_EQ(platform::LoadTunnelSettings(m_config.settingsPath), (tunnel::TunnelSettings{true, true}));
  struct stat st {};
  ASSERT_EQ(::stat(m_config.settingsPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::exists(m_dir / "charon.ran")) << "step 4 starts the IKE daemon";
  EXPECT_TRUE(viciAnswers());
  EXPECT_EQ(caption(), "返回游戏界面");
  EXPECT_TRUE(m_port.isEnabled("超级按钮_返回游戏界面"));
  EXPECT_EQ(m_port.page("选择夹"), 2);
  EXPECT_EQ(m_session->state(), GameSessionState::NotAccelerating);

  // 3. The next start dials L2TP straight to the node: xl2tpd with our pppd options, no IKE step.
  fs::remove(m_dir / "swanctl.ran");
  fs::remove(m_dir / "charon.ran");
  startAndAwaitError();
  EXPECT_TRUE(contains(m_port.textUtf8("标签_错误信息"), "718")) << "nobody answers L2TP here";
  EXPECT_EQ(caption(), "返回游戏界面");
  const std::string conf = readFile(m_dir / "seen-xl2tpd.conf");
  EXPECT_TRUE(contains(conf, "[lac lanshu]")) << conf;
  EXPECT_TRUE(contains(conf, "lns = 127.0.0.1")) << conf;
  const std::string options = readFile(m_dir / "seen-pppd.options");
  EXPECT_TRUE(contains(options, "ifname lanshu")) << options;
  EXPECT_TRUE(contains(options, "game-password")) << "the game's request, in the private options file";
  EXPECT_EQ(readFile(m_dir / "seen-control"), "c lanshu\n");
  // No IKE step: nothing is loaded into charon or initiated, and charon is not started again. (The
  // charon the repair started still answers, so the facility asks it for a leftover SA of the
  // entry before the dial and at the hang-up: --list-sas and --terminate, nothing else.)
  const std::string swanctl = fs::exists(m_dir / "swanctl.ran") ? readFile(m_dir / "swanctl.ran") : "";
  EXPECT_FALSE(contains(swanctl, "--load-all")) << swanctl;
  EXPECT_FALSE(contains(swanctl, "--initiate")) << swanctl;
  EXPECT_FALSE(fs::exists(m_dir / "charon.ran"));
  EXPECT_FALSE(fs::exists(m_dir / "swanctl-lanshu.conf"));
  EXPECT_FALSE(fs::exists(m_dir / "l2tp-lanshu.options")) << "the options file is gone after the dial";

  // The way back from this error is the plain one: no second repair.
  m_session->OnReturnClicked();
  m_host.runReady();
  EXPECT_EQ(m_port.messages.size(), 1u);
  EXPECT_EQ(m_port.page("选择夹"), 2);

  // 4. The undo (lanshu-cli repair --undo): L2TP with IPsec and the current proposals again.
  m_repair->undoRepair();
  EXPECT_EQ(platform::LoadTunnelSettings(m_config.settingsPath), (tunnel::TunnelSettings{false, false}));
}

}  // namespace
}  // namespace lanshu::session
