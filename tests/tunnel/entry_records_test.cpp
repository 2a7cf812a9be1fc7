// The dial-up entry's records and the order in which they reach a remote-access phonebook; the
// plan the dialler connects with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/service_config.h"
#include "text/gbk.h"
#include "tunnel/vpn_entry.h"
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::tunnel {
namespace {

// Logs each phonebook call with its book and entry name. deleteEntry always returns 623, and the
// tests below show the write still goes on after it.
class RecordingPhonebook : public RasPhonebook {
 public:
  // Returned by setEntryProperties; a nonzero value stops the write before any credentials.
  int propertiesResult = 0;
  std::vector<std::string> calls;

  int deleteEntry(const std::string& book, const std::string& name) override {
    calls.push_back("delete " + book + " " + name);
    return 623;
  }
  int setEntryProperties(const std::string& book, const std::string& name, const RasEntry&) override {
    calls.push_back("properties " + book + " " + name);
    return propertiesResult;
  }
  int setCredentials(const std::string& book, const std::string& name, const RasCredentials& c) override {
    // The mask is logged so the two credentials calls can be told apart (11 for user credentials,
    // 16 for the key).
    calls.push_back("credentials " + book + " " + name + " mask=" + std::to_string(c.dwMask));
    return 0;
  }
};

VpnEntryRequest gameRequest(const std::string& key) {
  VpnEntryRequest r;
  r.entryName = "lanshu";
  r.serverAddress = "127.0.0.9";
  r.userName = "player";
  r.password = "dial-secret";
  r.preSharedKey = key;
  r.vpnStrategy = 3;
  r.phonebookPath = "/tmp/lanshu-test/test.pbk";
  return r;
}

// Uses the password as the key, routes all traffic and takes its own phonebook; only the strategy
// varies.
VpnEntryRequest networkRequest(std::uint32_t strategy) {
  VpnEntryRequest r = gameRequest("");
  r.preSharedKey = r.password;
  r.routeAllTraffic = true;
  r.vpnStrategy = strategy;
  r.phonebookPath = "/tmp/lanshu-test/testwl.pbk";
  return r;
}

TEST(EntryRecords, OptionBitsDeviceAndStrategyByRequest) {
  struct Case {
    const char* what;
    VpnEntryRequest request;
    std::uint32_t options, options2;
    bool l2tpDevice;
  };
  // Rows that route all traffic add 0x10 to dwfOptions (0x608 to 0x618), and strategies 7 and 8
  // give 0x20218. dwfOptions2 gains 0x10 (0x27 to 0x37) only for strategy 3 with a non-empty key.
  // The L2TP device is chosen only for strategy 3, and the strategy is copied unchanged, 0 and 10
  // included.
  const Case cases[] = {
      {"game with key", gameRequest("k"), 0x608, 0x37, true},
      {"game without key", gameRequest(""), 0x608, 0x27, true},
      {"network pptp", networkRequest(1), 0x618, 0x27, false},
      {"network l2tp with key", networkRequest(3), 0x618, 0x37, true},
      {"network l2tp-first counts as pptp", networkRequest(4), 0x618, 0x27, false},
      {"network ikev2 uses eap", networkRequest(7), 0x20218, 0x27, false},
      {"ikev2-first uses eap", networkRequest(8), 0x20218, 0x27, false},
      {"strategy 10 passes through", networkRequest(10), 0x618, 0x27, false},
      {"unset mode", networkRequest(0), 0x618, 0x27, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RasEntry e = BuildRasEntry(c.request);
    EXPECT_EQ(e.dwfOptions, c.options);
    EXPECT_EQ(e.dwfOptions2, c.options2);
    EXPECT_EQ(e.szDeviceName, text::gbk(c.l2tpDevice ? "WAN 微型端口 (L2TP)" : "WAN 微型端口 (PPTP)"));
    EXPECT_EQ(e.dwVpnStrategy, c.request.vpnStrategy);
  }
  VpnEntryRequest reconnect = gameRequest("k");
  reconnect.reconnectIfDropped = true;
  // Asking to reconnect adds 0x100: 0x37 becomes 0x137.
  EXPECT_EQ(BuildRasEntry(reconnect).dwfOptions2, 0x137u);
}

// These fields do not depend on the request; the phone number field carries the server address.
TEST(EntryRecords, FixedFieldsOfTheEntry) {
  const RasEntry e = BuildRasEntry(gameRequest("k"));
  EXPECT_EQ(e.dwSize, 2884u);
  EXPECT_EQ(e.dwCountryID, 86u);
  EXPECT_EQ(e.dwCountryCode, 86u);
  EXPECT_EQ(e.szLocalPhoneNumber, "127.0.0.9");
  EXPECT_EQ(e.dwfNetProtocols, 4u);
  EXPECT_EQ(e.dwFramingProtocol, 1u);
  EXPECT_EQ(e.szDeviceType, "vpn");
  EXPECT_EQ(e.dwDialMode, 1u);
  EXPECT_EQ(e.dwDialExtraPercent, 75u);
  EXPECT_EQ(e.dwDialExtraSampleSeconds, 120u);
  EXPECT_EQ(e.dwHangUpExtraPercent, 10u);
  EXPECT_EQ(e.dwHangUpExtraSampleSeconds, 120u);
  EXPECT_EQ(e.dwType, 2u);
  EXPECT_EQ(e.dwEncryptionType, 3u);
  EXPECT_EQ(e.dwRedialCount, 3u);
  EXPECT_EQ(e.dwRedialPause, 60u);
  EXPECT_EQ(e.ipaddr, (IpAddress{0, 0, 0, 0}));
  EXPECT_TRUE(e.szAreaCode.empty() && e.szScript.empty() && e.szCustomDialDll.empty());
  EXPECT_EQ(e.dwfOptions3, 0u);
  EXPECT_EQ(e.dwIdleDisconnectSeconds, 0u);
}

// User credentials have size 540 and mask 11, and the password stays empty unless savePassword is
// set. Key credentials use mask 0x10 and carry the pre-shared key in the password field.
TEST(EntryRecords, CredentialsCarryThePasswordOnlyWhenSaved) {
  VpnEntryRequest r = gameRequest("psk");
  RasCredentials c = BuildCredentials(r);
  EXPECT_EQ(c.dwSize, 540u);
  EXPECT_EQ(c.dwMask, 11u);
  EXPECT_EQ(c.szUserName, "player");
  EXPECT_EQ(c.szPassword, "");
  EXPECT_EQ(c.szDomain, "");
  r.savePassword = true;
  EXPECT_EQ(BuildCredentials(r).szPassword, "dial-secret");
  const RasCredentials key = BuildPreSharedKeyCredentials(r);
  EXPECT_EQ(key.dwSize, 540u);
  EXPECT_EQ(key.dwMask, 0x10u);
  EXPECT_EQ(key.szPassword, "psk");
}

// GameVpnEntryRequest takes its password from the argument given (here the configured one) and
// appends "test.pbk" to the directory. NetworkVpnEntryRequest reuses the password as the key and
// appends "testwl.pbk".
TEST(EntryRecords, SessionRequestsGiveTheirOptionWords) {
  config::ServiceConfig config = config::DefaultServiceConfig();
  config.gameDialPassword = "configured";
  const VpnEntryRequest game = GameVpnEntryRequest("127.0.0.9", "u", "k", config.gameDialPassword, "/tmp/t/");
  EXPECT_EQ(game.password, "configured");
  EXPECT_EQ(game.entryName, "lanshu");
  EXPECT_EQ(game.phonebookPath, "/tmp/t/test.pbk");
  EXPECT_EQ(BuildRasEntry(game).dwfOptions, 0x608u);
  EXPECT_EQ(BuildRasEntry(game).dwfOptions2, 0x37u);
  // An empty key leaves dwfOptions2 at 0x27.
  EXPECT_EQ(BuildRasEntry(GameVpnEntryRequest("127.0.0.9", "u", "", "pw", "/tmp/t/")).dwfOptions2, 0x27u);
  const VpnEntryRequest network = NetworkVpnEntryRequest("127.0.0.9", "u", "p", 7, "/tmp/t/");
  EXPECT_EQ(network.preSharedKey, "p");
  EXPECT_EQ(network.phonebookPath, "/tmp/t/testwl.pbk");
  EXPECT_EQ(BuildRasEntry(network).dwfOptions, 0x20218u);
  EXPECT_EQ(BuildRasEntry(NetworkVpnEntryRequest("127.0.0.9", "u", "p", 3, "/tmp/t/")).dwfOptions2, 0x37u);
}

// The dialler's plan: what the request asks, the secrets included, nothing of the records.
TEST(TunnelPlan, SaysWhatTheRequestAsks) {
  // The plan copies entry, server, user, password, key and strategy, and defaultRoute follows
  // routeAllTraffic.
  const TunnelPlan game = BuildTunnelPlan(gameRequest("psk"));
  EXPECT_EQ(game.entryName, "lanshu");
  EXPECT_EQ(game.server, "127.0.0.9");
  EXPECT_EQ(game.userName, "player");
  EXPECT_EQ(game.password, "dial-secret");
  EXPECT_EQ(game.preSharedKey, "psk");
  EXPECT_EQ(game.strategy, 3u);
  EXPECT_FALSE(game.defaultRoute);
  const TunnelPlan network = BuildTunnelPlan(NetworkVpnEntryRequest("127.0.0.8", "u", "p", 0, "/tmp/t/"));
  EXPECT_EQ(network.strategy, 0u);
  EXPECT_TRUE(network.defaultRoute);
  EXPECT_EQ(network.preSharedKey, "p");
}

// Delete, properties, user credentials and key credentials come in that order, and the 623 from
// delete does not stop them. With an empty key no key credentials are written. An empty phonebook
// path goes through as an empty string, hence the double spaces.
TEST(WriteVpnEntry, CallsInOrderAndHandsTheKeyOver) {
  RecordingPhonebook f;
  ASSERT_TRUE(WriteVpnEntry(f, gameRequest("psk")));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"delete /tmp/lanshu-test/test.pbk lanshu",
                                               "properties /tmp/lanshu-test/test.pbk lanshu",
                                               "credentials /tmp/lanshu-test/test.pbk lanshu mask=11",
                                               "credentials /tmp/lanshu-test/test.pbk lanshu mask=16"}));

  f.calls.clear();
  VpnEntryRequest noKey = gameRequest("");
  noKey.phonebookPath.clear();  // the default phonebook: empty in every call
  ASSERT_TRUE(WriteVpnEntry(f, noKey));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"delete  lanshu", "properties  lanshu", "credentials  lanshu mask=11"}));
}

// A refused properties write makes WriteVpnEntry return false and ends the sequence.
TEST(WriteVpnEntry, RefusedPropertiesWriteNoCredentials) {
  RecordingPhonebook f;
  f.propertiesResult = 621;
  EXPECT_FALSE(WriteVpnEntry(f, gameRequest("psk")));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"delete /tmp/lanshu-test/test.pbk lanshu",
                                               "properties /tmp/lanshu-test/test.pbk lanshu"}));
}

TEST(WriteVpnEntry, TextsOverCapacityAreRefusedBeforeAnyCall) {
  struct Case {
    const char* what;
    void (*spoil)(VpnEntryRequest&);
    bool accepted;
  };
  // Limits: server 128 characters accepted and 129 refused; password 256 accepted and 257 refused;
  // user, entry and key refused at 257.
  const Case cases[] = {
      {"server at 128", [](VpnEntryRequest& r) { r.serverAddress = std::string(128, 'a'); }, true},
      {"server at 129", [](VpnEntryRequest& r) { r.serverAddress = std::string(129, 'a'); }, false},
      {"user at 257", [](VpnEntryRequest& r) { r.userName = std::string(257, 'u'); }, false},
      {"password at 256", [](VpnEntryRequest& r) { r.password = std::string(256, 'p'); }, true},
      {"password at 257", [](VpnEntryRequest& r) { r.password = std::string(257, 'p'); }, false},
      {"entry at 257", [](VpnEntryRequest& r) { r.entryName = std::string(257, 'e'); }, false},
      {"key at 257", [](VpnEntryRequest& r) { r.preSharedKey = std::string(257, 'k'); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VpnEntryRequest r = gameRequest("k");
    c.spoil(r);
    RecordingPhonebook f;
    EXPECT_EQ(WriteVpnEntry(f, r), c.accepted);
    // Calls are empty exactly when the request is refused, so the limits are checked before the
    // delete.
    EXPECT_EQ(f.calls.empty(), !c.accepted);
    const Status s = CheckVpnEntryRequest(r);
    EXPECT_EQ(s.isOk(), c.accepted);
    if (!s.isOk()) {
      // A refused request's error detail must not echo the overlong text; a run of 200 'p's would
      // show the password repeated back.
      EXPECT_EQ(s.error().detail.find(std::string(200, 'p')), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace lanshu::tunnel
