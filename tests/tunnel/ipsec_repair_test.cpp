// The IPsec repair's facility side: the tunnel settings file (round trip, idempotent repair), the
// L2TP dial without IPsec that it leads to (no IKE step at all), the proposals and charon settings,
// and the fast 789 of an L2TP/IPsec dial on a kernel without ESP.

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/tunnel/ipsec_config.h"
#include "platform/linux/tunnel/ipsec_repair.h"
#include "platform/linux/tunnel/kernel_support.h"
#include "platform/linux/tunnel/tunnel_settings_file.h"
#include "platform/tunnel_facility.h"
#include "support/tunnel/charon_turn.h"
#include "text/gbk.h"
#include "tunnel/dial.h"
#include "tunnel/protocol_choice.h"
#include "tunnel/tunnel_settings.h"

namespace lanshu {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ScratchFolder {
 public:
  ScratchFolder() {
    char dir[] = "/tmp/lanshu-repair-XXXXXX";
    if (::mkdtemp(dir) != nullptr) m_path = std::string(dir) + "/";
  }
  ~ScratchFolder() {
    if (!m_path.empty()) fs::remove_all(m_path);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

TEST(TunnelSettings, TextRoundTripAndTolerantReading) {
  for (const bool legacy : {false, true}) {
    for (const bool withoutIpsec : {false, true}) {
      const tunnel::TunnelSettings s{legacy, withoutIpsec};
      EXPECT_EQ(tunnel::ParseTunnelSettings(tunnel::TunnelSettingsText(s)), s);
    }
  }
  EXPECT_EQ(tunnel::ParseTunnelSettings(""), tunnel::TunnelSettings{});
  const tunnel::TunnelSettings edited =
      tunnel::ParseTunnelSettings("[other]\nipsec=0\r\n[ l2tp ]\r\n ipsec = no \r\nlegacyciphers=maybe\nnoise\n");
  EXPECT_TRUE(edited.l2tpWithoutIpsec);
  EXPECT_FALSE(edited.allowLegacyCiphers) << "an unreadable value keeps the default";
}

// The default strategy's memory: PPTP first unless L2TP/IPsec connected the entry last time; the
// file survives a round trip and hand edits, and a name its syntax cannot carry is left out.
TEST(ProtocolChoices, OrderTextAndTolerantReading) {
  using tunnel::AutoProtocol;
  tunnel::ProtocolChoices choices;
  using Order = std::array<AutoProtocol, 2>;
  EXPECT_EQ(tunnel::AutoProtocolOrder(choices, "lanshu"), (Order{AutoProtocol::Pptp, AutoProtocol::L2tpIpsec}));
  choices.worked = {{"lanshu", AutoProtocol::L2tpIpsec}, {"game", AutoProtocol::Pptp}};
  EXPECT_EQ(tunnel::AutoProtocolOrder(choices, "lanshu"), (Order{AutoProtocol::L2tpIpsec, AutoProtocol::Pptp}));
  EXPECT_EQ(tunnel::AutoProtocolOrder(choices, "game"), (Order{AutoProtocol::Pptp, AutoProtocol::L2tpIpsec}));
  EXPECT_EQ(tunnel::AutoProtocolOrder(choices, "other"), (Order{AutoProtocol::Pptp, AutoProtocol::L2tpIpsec}));
  EXPECT_EQ(tunnel::ParseProtocolChoices(tunnel::ProtocolChoicesText(choices)), choices);
  EXPECT_EQ(tunnel::ParseProtocolChoices(""), tunnel::ProtocolChoices{});
  const tunnel::ProtocolChoices edited =
      tunnel::ParseProtocolChoices("[l2tp]\nx=l2tp\r\n[ worked ]\r\n a = l2tp \r\nb=ikev2\nnoise\n=pptp\n");
  EXPECT_EQ(edited.worked, (std::map<std::string, AutoProtocol>{{"a", AutoProtocol::L2tpIpsec}}));
  tunnel::ProtocolChoices odd;
  for (const char* name : {"", "a=b", "x\ny", "[s]", ";c"}) odd.worked[name] = AutoProtocol::L2tpIpsec;
  odd.worked["ok"] = AutoProtocol::L2tpIpsec;
  EXPECT_EQ(tunnel::ParseProtocolChoices(tunnel::ProtocolChoicesText(odd)).worked,
            (std::map<std::string, AutoProtocol>{{"ok", AutoProtocol::L2tpIpsec}}));
}

// What connected is written (0600, the folder made when missing); the same choice again leaves
// the file as it is.
TEST(ProtocolChoices, RememberedInTheirFile) {
  ScratchFolder dir;
  const std::string path = dir.path() + "config/" + tunnel::kProtocolChoicesFileName;
  EXPECT_EQ(platform::LoadProtocolChoices(path), tunnel::ProtocolChoices{});
  ASSERT_TRUE(platform::RememberAutoProtocol(path, "lanshu", tunnel::AutoProtocol::L2tpIpsec).isOk());
  ASSERT_TRUE(platform::RememberAutoProtocol(path, "game", tunnel::AutoProtocol::Pptp).isOk());
  const auto written = fs::last_write_time(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(platform::RememberAutoProtocol(path, "lanshu", tunnel::AutoProtocol::L2tpIpsec).isOk());
  EXPECT_EQ(fs::last_write_time(path), written);
  EXPECT_EQ(platform::LoadProtocolChoices(path).worked,
            (std::map<std::string, tunnel::AutoProtocol>{{"game", tunnel::AutoProtocol::Pptp},
                                                         {"lanshu", tunnel::AutoProtocol::L2tpIpsec}}));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The repair's two settings land in the file; running the repair again leaves the same bytes.
TEST(IpsecRepair, SettingsStepsWriteTheFileOnceAndForAll) {
  ScratchFolder dir;
  platform::TunnelFacilityConfig config;
  config.privateDir = dir.path();
  config.settingsPath = dir.path() + "config/tunnel.ini";  // the folder is made when missing
  auto repair = platform::MakeLinuxIpsecRepairActions(config);
  EXPECT_TRUE(contains(repair->allowLegacyCiphers(), "3DES"));
  EXPECT_TRUE(contains(repair->dialL2tpWithoutIpsec(), "unencrypted"));
  const std::string once = readAll(config.settingsPath);
  EXPECT_EQ(platform::LoadTunnelSettings(config.settingsPath), (tunnel::TunnelSettings{true, true}));
  repair->allowLegacyCiphers();
  repair->dialL2tpWithoutIpsec();
  EXPECT_EQ(readAll(config.settingsPath), once);
  struct stat st {};
  ASSERT_EQ(::stat(config.settingsPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : fs::directory_iterator(dir.path() + "config"))
    EXPECT_EQ(e.path().filename(), "tunnel.ini") << "no temporary file is left";

  config.settingsPath = "/proc/lanshu-no-such/tunnel.ini";
  EXPECT_TRUE(contains(platform::MakeLinuxIpsecRepairActions(config)->allowLegacyCiphers(), "cannot write"));
  config.charonPath = dir.path() + "no-charon";
  EXPECT_TRUE(contains(platform::MakeLinuxIpsecRepairActions(config)->enableIkeDaemon(), "missing"));
}

TEST(IpsecConfig, LegacyCiphersOnlyWhenAllowed) {
  platform::ipsec::ConfigInput in;
  in.name = "lanshu";
  in.serverAddress = "10.99.0.2";
  in.preSharedKey = "key";
  const std::string modern = platform::ipsec::SwanctlConfText(in).value();
  in.legacyCiphers = true;
  const std::string legacy = platform::ipsec::SwanctlConfText(in).value();
  for (const char* weak : {"3des", "sha1", "modp1024"}) {
    EXPECT_FALSE(contains(modern, weak)) << weak;
    EXPECT_TRUE(contains(legacy, weak)) << weak;
  }
  EXPECT_TRUE(contains(legacy, "3des-sha1-modp1024"));
  EXPECT_TRUE(contains(legacy, "esp_proposals = aes256-sha256,aes128-sha256,aes256gcm16,aes128gcm16,aes256-sha1"));
  EXPECT_TRUE(contains(modern, "mode = transport"));
}

// ESP through the kernel (XFRM, which alone does transport mode and XFRM interfaces), never in user
// space; the IKEv2 dial, not charon, puts the virtual address on its interface and routes into it.
TEST(IpsecConfig, CharonUsesTheKernelsIpsecAndLeavesAddressesAndRoutesToTheDial) {
  const std::string text = platform::ipsec::CharonConfText(3, 2.0);
  EXPECT_TRUE(contains(text, "kernel-libipsec {\n      load = no"));
  EXPECT_TRUE(contains(text, "install_virtual_ip = no"));
  EXPECT_TRUE(contains(text, "install_routes = no"));
}

TEST(KernelSupport, EspFoundAsLoadedBuiltInOrLoadableModule) {
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  struct Case {
    const char* what;
    std::string file;
    std::string text;
    bool esp;
  };
  const std::string modules = std::string("lib/modules/") + u.release + "/";
  const Case cases[] = {
      {"nothing", "", "", false},
      {"loaded", "sys/module/esp4/refcnt", "0\n", true},
      {"loadable", modules + "modules.dep", "kernel/net/ipv4/xfrm4_tunnel.ko:\nkernel/net/ipv4/esp4.ko: a.ko\n", true},
      {"built in", modules + "modules.builtin", "kernel/net/ipv4/esp4.ko\n", true},
      {"only offload", modules + "modules.dep", "kernel/net/ipv4/esp4_offload.ko:\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder root;
    if (!c.file.empty()) {
      fs::create_directories(fs::path(root.path() + c.file).parent_path());
      std::ofstream(root.path() + c.file) << c.text;
    }
    EXPECT_EQ(platform::KernelHasEsp(root.path()), c.esp);
  }
}

// Tools that stand in for strongSwan and xl2tpd and write down how they were called.
class L2tpDialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_config.privateDir = m_dir.path();
    m_config.settingsPath = m_dir.path() + "tunnel.ini";
    m_config.pluginPath = "/nonexistent/lanshu-report.so";
    m_config.connectDeadline = 1500ms;
    m_config.swanctlPath = script("swanctl", "echo \"$@\" >>" + m_dir.path() + "swanctl.ran\n");
    m_config.charonPath = script("charon", "echo ran >>" + m_dir.path() + "charon.ran\n");
    // xl2tpd -D -c CONF -C CONTROL -p PIDFILE: keeps its configuration and the pppd options it names,
    // takes the control FIFO's command, runs until ended.
    m_config.xl2tpdPath = script("xl2tpd",
                                 "conf=$3; control=$5\n"
                                 "cp \"$conf\" " +
                                     m_dir.path() +
                                     "seen-xl2tpd.conf\n"
                                     "cp \"$(sed -n 's/^pppoptfile = //p' \"$conf\")\" " +
                                     m_dir.path() +
                                     "seen-pppd.options\n"
                                     "mkfifo \"$control\"; cat \"$control\" >" +
                                     m_dir.path() +
                                     "seen-control &\n"
                                     "trap 'exit 0' TERM\nwhile :; do sleep 0.05; done\n");
    m_facility = platform::MakeLinuxTunnelFacility(m_config);
    m_dialler = std::make_unique<tunnel::Dialler>(*m_facility, [](int) {});
  }
  void TearDown() override {
    if (m_dialler) m_dialler->HangUpTunnel();
    m_dialler.reset();  // first: a dial ending now must not call into a dialler being destroyed
    m_facility.reset();
  }
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = m_dir.path() + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0700);
    return path;
  }
  tunnel::VpnEntryRequest request() const {
    tunnel::VpnEntryRequest r;
    r.entryName = "lanshu";
    r.serverAddress = "127.0.0.1";
    r.userName = "player";
    r.password = "pass word";
    r.preSharedKey = "psk";
    r.vpnStrategy = 3;
    r.phonebookPath = m_dir.path() + "test.pbk";
    return r;
  }
  // Dials and waits for the end (Failed) or `wait`; returns what the observer saw.
  std::vector<std::string> dial(std::chrono::milliseconds wait) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
    bool failed = false;
    const auto started = m_dialler->ConnectTunnel(request(), [&](const tunnel::TunnelEvent& event) {
      std::lock_guard lock(mutex);
      seen.push_back(event.text());
      failed = failed || event.state() == tunnel::DialState::Failed;
      changed.notify_all();
    });
    EXPECT_TRUE(started.underWay) << started.errorText;
    std::unique_lock lock(mutex);
    changed.wait_for(lock, wait, [&] { return failed; });
    std::vector<std::string> copy = seen;
    lock.unlock();
    m_dialler->HangUpTunnel();
    m_dialler.reset();
    m_facility.reset();  // joins the dial: nothing more arrives
    return copy;
  }

  testing::CharonTurn m_turn;  // no charon of another test may answer while these dial
  ScratchFolder m_dir;
  platform::TunnelFacilityConfig m_config;
  std::unique_ptr<platform::TunnelFacility> m_facility;
  std::unique_ptr<tunnel::Dialler> m_dialler;
};

// After the repair, the next strategy-3 dial has no IKE step: xl2tpd dials the server directly
// with a pppd options file for L2TP, and neither swanctl nor charon is ever run.
TEST_F(L2tpDialTest, AfterTheRepairL2tpIsDialledWithoutIpsec) {
  auto repair = platform::MakeLinuxIpsecRepairActions(m_config);
  repair->dialL2tpWithoutIpsec();
  const std::vector<std::string> seen = dial(5s);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.back(), "718|" + text::gbk("等待远程计算机的有效响应时连接超时。")) << "nobody answers here";
  const std::string conf = readAll(m_dir.path() + "seen-xl2tpd.conf");
  EXPECT_TRUE(contains(conf, "[lac lanshu]")) << conf;
  EXPECT_TRUE(contains(conf, "lns = 127.0.0.1"));
  const std::string options = readAll(m_dir.path() + "seen-pppd.options");
  EXPECT_TRUE(contains(options, "lanshu-report-path")) << options;
  EXPECT_TRUE(contains(options, "ifname lanshu"));
  EXPECT_FALSE(contains(options, "pty "));
  EXPECT_FALSE(contains(options, "mppe"));
  EXPECT_EQ(readAll(m_dir.path() + "seen-control"), "c lanshu\n");
  // swanctl may be asked whether an IKE session of the entry lives (when an IKE daemon of another
  // dial runs on this machine, as in a parallel test), but it never loads or starts one.
  const std::string swanctl = readAll(m_dir.path() + "swanctl.ran");
  EXPECT_FALSE(contains(swanctl, "--load-all")) << swanctl;
  EXPECT_FALSE(contains(swanctl, "--initiate")) << swanctl;
  EXPECT_FALSE(fs::exists(m_dir.path() + "charon.ran"));
  EXPECT_FALSE(fs::exists(m_dir.path() + "strongswan.conf"));
  EXPECT_FALSE(fs::exists(m_dir.path() + "l2tp-lanshu.options")) << "the options file with the password is gone";
}

// On a kernel without ESP, L2TP/IPsec cannot work: the dial says so at once with 789 (the error
// that offers the repair) instead of negotiating IKE first.
TEST_F(L2tpDialTest, WithoutEspInTheKernelL2tpIpsecFailsAtOnceWith789) {
  if (platform::KernelHasEsp()) GTEST_SKIP() << "this kernel has ESP";
  const auto begun = std::chrono::steady_clock::now();
  const std::vector<std::string> seen = dial(5s);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], text::gbk("正在打开端口"));
  EXPECT_EQ(seen[1], text::gbk("端口打开"));
  EXPECT_EQ(seen[2].substr(0, 4), "789|");
  // swanctl may be asked whether an IKE session of the entry lives (when an IKE daemon of another
  // dial runs on this machine, as in a parallel test), but it never loads or starts one.
  const std::string swanctl = readAll(m_dir.path() + "swanctl.ran");
  EXPECT_FALSE(contains(swanctl, "--load-all")) << swanctl;
  EXPECT_FALSE(contains(swanctl, "--initiate")) << swanctl;
  EXPECT_FALSE(fs::exists(m_dir.path() + "charon.ran"));
  EXPECT_FALSE(fs::exists(m_dir.path() + "swanctl-lanshu.conf")) << "the key leaves the disk";
}

}  // namespace
}  // namespace lanshu
