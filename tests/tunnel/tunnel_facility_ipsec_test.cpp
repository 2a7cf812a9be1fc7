// strongSwan and xl2tpd configuration of the IPsec strategies, and the codes of failed IKE.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/linux/tunnel/ipsec_config.h"
#include "platform/tunnel_facility.h"
#include "support/netns.h"
#include "support/tunnel/charon_turn.h"
#include "text/gbk.h"
#include "tunnel/dial.h"

namespace lanshu::platform::ipsec {
namespace {

namespace fs = std::filesystem;

using testing::CharonTurn;

// Tells whether anything accepts a stream connection on charon's vici socket. The tests use it to
// skip when a charon already runs, to wait for a started charon to answer, and to wait for a
// stopped one to go quiet.
bool charonAnswers() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/var/run/charon.vici");
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The pre-shared key holds quotes and a closing brace to exercise escaping in the generated
// swanctl text.
ConfigInput l2tp() {
  ConfigInput in;
  in.name = "lanshu";
  in.serverAddress = "10.99.0.2";
  in.preSharedKey = "key \"with\" } braces";
  return in;
}

// Uses EAP credentials containing a quote and a brace instead of a pre-shared key; the key is
// cleared.
ConfigInput ikev2() {
  ConfigInput in = l2tp();
  in.ikev2 = true;
  in.userName = "player \"one\"";
  in.password = "pass}word";
  in.preSharedKey.clear();
  return in;
}

// In both inputs, neither the key's text nor the password may appear literally. The user name does
// appear, with its quotes escaped by backslashes in eap_id.
TEST(IpsecConfig, SecretsNeverAppearAsText) {
  for (const ConfigInput& in : {l2tp(), ikev2()}) {
    const auto text = SwanctlConfText(in);
    ASSERT_TRUE(text.isOk()) << text.error().detail;
    EXPECT_EQ(text.value().find("braces"), std::string::npos);
    EXPECT_EQ(text.value().find("pass}word"), std::string::npos);
    EXPECT_NE(text.value().find("remote_addrs = 10.99.0.2"), std::string::npos);
  }
  EXPECT_NE(SwanctlConfText(l2tp()).value().find("mode = transport"), std::string::npos);
  EXPECT_NE(SwanctlConfText(l2tp()).value().find("local_ts = dynamic[udp/1701]"), std::string::npos);
  EXPECT_NE(SwanctlConfText(ikev2()).value().find("eap_id = \"player \\\"one\\\"\""), std::string::npos);
  EXPECT_NE(SwanctlConfText(ikev2()).value().find("auth = eap-mschapv2"), std::string::npos);
}

// IKEv2 is route-based: its child's SAs and policies carry the interface id of its XFRM interface,
// so the policy for everything covers only what is routed into that interface. L2TP's do not.
TEST(IpsecConfig, Ikev2ChildBelongsToItsInterface) {
  // Each interface-id line must end right after the number, so a longer number sharing the same
  // prefix would not match.
  const std::string id = std::to_string(kIkev2InterfaceId);
  const std::string text = SwanctlConfText(ikev2()).value();
  EXPECT_NE(text.find("if_id_in = " + id + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("if_id_out = " + id + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("remote_ts = 0.0.0.0/0"), std::string::npos);
  // The L2TP text carries no if_id setting at all.
  EXPECT_EQ(SwanctlConfText(l2tp()).value().find("if_id"), std::string::npos);
}

// What `swanctl --list-sas` prints of an established IKEv2 link: the virtual address the server
// gave and the blocks it agreed to reach.
TEST(IpsecConfig, VirtualAddressAndRemoteBlocksFromTheSaList) {
  struct Case {
    const char* what;
    std::string output;
    std::optional<std::uint32_t> address;
    std::vector<Ipv4Block> blocks;
  };
  const std::string head = "lanshu: #1, ESTABLISHED, IKEv2, 5a1f_i* 7b2e_r\n";
  const std::string child =
      "  lanshu: #1, reqid 1, INSTALLED, TUNNEL, ESP:AES_CBC-128/HMAC_SHA2_256_128\n"
      "    installed 3s ago\n    in  c1a2b3c4,      0 bytes,     0 packets\n"
      "    out c4b3a2c1,      0 bytes,     0 packets\n    local  10.8.2.7/32\n";
  // The second case has an identity in quotes that contains '@' and brackets, and the address must
  // still come from the bracket after the local endpoint, where the IPv6 address is ignored. In
  // the third case the IPv6 block is skipped. Without a child section there are no blocks.
  const Case cases[] = {
      {"one address, a narrowed block",
       head + "  local  'player' @ 10.99.0.1[4500] [10.8.2.7]\n  remote '10.99.0.2' @ 10.99.0.2[4500]\n" + child +
           "    remote 10.77.0.0/24\n",
       0x0a080207,
       {{0x0a4d0000, 24}}},
      {"an identity that looks like the rest of the line",
       head + "  local  'a @ b[1] [9.9.9.9]' @ 10.99.0.1[4500] [10.8.2.9 fd00::9]\n" + child + "    remote 0.0.0.0/0\n",
       0x0a080209,
       {{0, 0}}},
      {"several blocks, an IPv6 one skipped",
       head + "  local  'p' @ 10.99.0.1[4500] [10.8.2.7]\n" + child + "    remote 10.77.0.0/24 192.0.2.0/25 fd00::/8\n",
       0x0a080207,
       {{0x0a4d0000, 24}, {0xc0000200, 25}}},
      {"no virtual address (the server gave none)", head + "  local  'p' @ 10.99.0.1[4500]\n", std::nullopt, {}},
      {"no SA", "", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VirtualAddressOf(c.output), c.address);
    EXPECT_EQ(RemoteBlocksOf(c.output), c.blocks);
  }
}

// Each refused input maps to its own code: 789 for a missing key, 868 for a server with syntax
// characters, and 691 for a user name with a newline.
TEST(IpsecConfig, RefusedInputs) {
  struct Case {
    const char* what;
    ConfigInput in;
    int code;
  };
  ConfigInput noKey = l2tp();
  noKey.preSharedKey.clear();
  ConfigInput badServer = ikev2();
  badServer.serverAddress = "1.2.3.4 }";
  ConfigInput badUser = ikev2();
  badUser.userName = "a\nb";
  const Case cases[] = {{"L2TP without a key", noKey, 789},
                        {"server with syntax", badServer, 868},
                        {"user with a newline", badUser, 691}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = SwanctlConfText(c.in);
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.error().code, c.code);
  }
}

// A game node's key comes with the CR of its list's line end (the game page cuts at LF alone): IKE
// gets the key the server has.
TEST(IpsecConfig, TheKeyOfAGameNodeLosesItsLineEnd) {
  // The trailing CR is dropped, so the text matches the clean key's. A key that is only a CR
  // becomes empty and fails like a missing key.
  ConfigInput fromList = l2tp();
  fromList.preSharedKey += "\r";
  EXPECT_EQ(SwanctlConfText(fromList).value(), SwanctlConfText(l2tp()).value());
  fromList.preSharedKey = "\r";
  ASSERT_FALSE(SwanctlConfText(fromList).isOk());
  EXPECT_EQ(SwanctlConfText(fromList).error().code, 789);
}

// The second case also contains "peer not responding" but expects 789, so the decryption-failure
// text decides before the no-response text. The IKEv2 flag selects the EAP (691) and
// AUTHENTICATION_FAILED (13801) mappings.
TEST(IpsecConfig, InitiateFailuresBecomeCodes) {
  struct Case {
    const char* output;
    bool ikev2;
    int code;
  };
  const Case cases[] = {
      {"giving up after 5 retransmits\nestablishing IKE_SA failed, peer not responding", false, 809},
      {"invalid HASH_V1 payload length, decryption failed?\npeer not responding", false, 789},
      {"unable to install inbound and outbound IPsec SA (SAD) in kernel", false, 789},
      {"received NO_PROPOSAL_CHOSEN notify error", false, 789},
      {"EAP-MS-CHAPv2 failed with error ERROR_AUTHENTICATION_FAILURE", true, 691},
      {"received AUTHENTICATION_FAILED notify error", true, 13801},
      {"giving up after 5 retransmits", true, 809},
  };
  for (const Case& c : cases) EXPECT_EQ(InitiateFailureCode(c.output, c.ikev2), c.code) << c.output;
}

TEST(IpsecConfig, Xl2tpdDialsTheServerWithOurOptions) {
  // The LAC section is named after the entry, dials the server as its LNS, takes pppd's options
  // from the given file and never dials or redials by itself.
  const std::string text = Xl2tpdConfText("lanshu", "10.99.0.2", "/run/user/0/lanshu/l2tp-lanshu.options");
  EXPECT_NE(text.find("[lac lanshu]"), std::string::npos);
  EXPECT_NE(text.find("lns = 10.99.0.2"), std::string::npos);
  EXPECT_NE(text.find("pppoptfile = /run/user/0/lanshu/l2tp-lanshu.options"), std::string::npos);
  EXPECT_NE(text.find("autodial = no"), std::string::npos);
  EXPECT_NE(text.find("redial = no"), std::string::npos);
}

// A charon of our own inside a test namespace loads both generated connections (nothing is dialled).
TEST(IpsecConfig, CharonLoadsTheGeneratedConnections) {
  LANSHU_REQUIRE_NETNS();
  if (!fs::exists("/usr/lib/ipsec/charon") || !fs::exists("/usr/sbin/swanctl")) GTEST_SKIP() << "strongSwan missing";
  const CharonTurn turn;
  // Skipping when a charon already answers matters because the test deletes charon's files in
  // /var/run at its end.
  if (charonAnswers()) GTEST_SKIP() << "a charon runs here already";
  char dir[] = "/tmp/lanshu-ipsec-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string settings = std::string(dir) + "/strongswan.conf";
  // The temporary strongswan.conf reaches charon through STRONGSWAN_CONF.
  std::ofstream(settings) << CharonConfText();
  testing::NetNamespace ns("ike");
  ASSERT_TRUE(ns.ok());
  // sh starts charon in the background inside the namespace, and `echo $!` prints its pid into
  // pidText.
  const std::string start = "STRONGSWAN_CONF=" + settings + " /usr/lib/ipsec/charon >/dev/null 2>&1 & echo $!";
  std::string pidText;
  ASSERT_EQ(ns.run({"sh", "-c", start}, &pidText), 0);
  const int pid = std::atoi(pidText.c_str());
  // Polls for at most 100 × 50 ms, about 5 s, until the vici socket answers.
  for (int i = 0; i < 100 && !charonAnswers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const ConfigInput& in : {l2tp(), ikev2()}) {
    SCOPED_TRACE(in.ikev2 ? "IKEv2" : "L2TP");
    const std::string conf = std::string(dir) + "/swanctl.conf";
    // The same swanctl.conf path is overwritten for each input before it is loaded.
    std::ofstream(conf) << SwanctlConfText(in).value();
    std::string output;
    EXPECT_EQ(ns.run({"/usr/sbin/swanctl", "--load-all", "--noprompt", "--file", conf}, &output), 0) << output;
    EXPECT_NE(output.find("loaded connection 'lanshu'"), std::string::npos) << output;
    EXPECT_NE(output.find("loaded"), std::string::npos);
    EXPECT_EQ(output.find("pass}word"), std::string::npos);
  }
  // If atoi finds no number it gives 0, and kill(0, …) would signal the whole process group, so
  // only pids above 1 are signalled.
  if (pid > 1) ::kill(pid, SIGTERM);
  // Waits up to about 5 s for the process entry to vanish before its sockets are removed.
  for (int i = 0; i < 100 && fs::exists("/proc/" + std::to_string(pid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // charon leaves its sockets behind; nothing else of strongSwan runs here (checked above).
  for (const char* f : {"charon.vici", "charon.ctl", "charon.enfy", "charon.lkp", "charon.pid"})
    fs::remove(std::string("/var/run/") + f);
  fs::remove_all(dir);
}

// Stops a charon that the facility started: it sends SIGTERM to the pid in charon.pid, waits up to
// about 5 s for vici to stop answering, and then removes charon's files whether or not a pid was
// read.
void stopCharon() {
  std::ifstream pidFile("/var/run/charon.pid");
  int pid = 0;
  if (pidFile >> pid && pid > 1) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && charonAnswers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const char* f : {"charon.vici", "charon.ctl", "charon.enfy", "charon.lkp", "charon.pid"})
    fs::remove(std::string("/var/run/") + f);
}

// The whole IKEv2 dial through the facility, against a server address of a test namespace that
// nobody answers: charon is started by the facility, gives up after its retransmits, and the
// observer sees 809.
TEST(IpsecDial, ServerThatNeverAnswersGives809) {
  LANSHU_REQUIRE_NETNS();
  if (!fs::exists("/usr/lib/ipsec/charon") || !fs::exists("/usr/sbin/swanctl")) GTEST_SKIP() << "strongSwan missing";
  const CharonTurn turn;
  if (charonAnswers()) GTEST_SKIP() << "a charon runs here already";
  testing::NetNamespace ns("ike");
  ASSERT_TRUE(ns.ok());
  // A link with our address and no host behind 10.99.0.2: nothing ever answers.
  ns.ip({"link", "add", "ike0", "type", "veth", "peer", "name", "ike1"});
  ns.ip({"addr", "add", "10.99.0.1/24", "dev", "ike0"});
  ns.ip({"link", "set", "ike0", "up"});
  ns.ip({"link", "set", "ike1", "up"});
  char dir[] = "/tmp/lanshu-ike-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  platform::TunnelFacilityConfig config;
  config.privateDir = std::string(dir) + "/";
  // A single retransmit with a 0.5 s timeout makes charon give up quickly, well within the 15 s
  // wait below.
  config.ikeRetransmitTries = 1;
  config.ikeRetransmitTimeoutSeconds = 0.5;
  config.connectDeadline = std::chrono::seconds(20);
  auto facility = platform::MakeLinuxTunnelFacility(config);
  auto dialler = std::make_unique<tunnel::Dialler>(*facility, [](int) {});
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  // failed is guarded by mutex and latches true once any event reports the Failed state.
  bool failed = false;
  tunnel::VpnEntryRequest request;
  request.entryName = "lanshu";
  request.serverAddress = "10.99.0.2";
  request.userName = "player";
  request.password = "eap-secret";
  request.preSharedKey = request.password;
  request.routeAllTraffic = true;
  request.vpnStrategy = 7;
  request.phonebookPath = config.privateDir + "testwl.pbk";
  {
    // Only ConnectTunnel runs inside the namespace, so the charon that the dial starts lives
    // there; the wait below runs outside.
    testing::NetNamespace::Enter inside(ns);  // charon, started by the dial, lives in the namespace
    const auto started = dialler->ConnectTunnel(request, [&](const tunnel::TunnelEvent& event) {
      std::lock_guard lock(mutex);
      seen.push_back(event.text());
      failed = failed || event.state() == tunnel::DialState::Failed;
      changed.notify_all();
    });
    ASSERT_TRUE(started.underWay) << started.errorText;
  }
  {
    std::unique_lock lock(mutex);
    // Waits up to 15 s for a Failed event.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(15), [&] { return failed; }));
  }
  // The dialler was built on *facility, so it is destroyed before the facility, and charon is
  // stopped last.
  dialler->HangUpTunnel();
  dialler.reset();
  facility.reset();
  stopCharon();
  // The events are compared as GBK text, and the failure event carries the code before a '|'.
  const std::vector<std::string> expected = {text::gbk("正在打开端口"), text::gbk("端口打开"),
                                             text::gbk("正在连接设备"),
                                             "809|" + text::gbk("无法建立与 VPN 服务器的网络连接，远程服务器未响应。")};
  EXPECT_EQ(seen, expected);
  // After the hang-up, the generated swanctl file holding the secrets must be gone from the
  // private directory.
  EXPECT_FALSE(fs::exists(config.privateDir + "swanctl-lanshu.conf")) << "the secrets leave the disk";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lanshu::platform::ipsec
