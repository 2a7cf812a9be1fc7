/*
 * Fills the two requests the sessions dial with. Both use the entry name kTunnelEntryName, each in
 * its own phonebook file under tempDir.
 */
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::tunnel {

// Strategy is L2TP-only, and routeAllTraffic, reconnect and savePassword stay false, so the game
// dial password is dialled but not stored with the entry.
VpnEntryRequest GameVpnEntryRequest(const std::string& serverAddress, const std::string& userName,
                                    const std::string& preSharedKey, const std::string& gameDialPassword,
                                    const std::string& tempDir) {
  VpnEntryRequest r;
  r.entryName = kTunnelEntryName;
  r.serverAddress = serverAddress;
  r.userName = userName;
  r.password = gameDialPassword;  // a secret of the service, from its configuration
  r.preSharedKey = preSharedKey;
  r.vpnStrategy = kVsL2tpOnly;
  r.phonebookPath = tempDir + "test.pbk";
  return r;
}

VpnEntryRequest NetworkVpnEntryRequest(const std::string& serverAddress, const std::string& userName,
                                       const std::string& password, std::uint32_t strategy,
                                       const std::string& tempDir) {
  VpnEntryRequest r;
  r.entryName = kTunnelEntryName;
  r.serverAddress = serverAddress;
  r.userName = userName;
  r.password = password;
  // The password doubles as the key. The key bit is set only when the strategy is L2TP-only (3).
  r.preSharedKey = password;
  r.routeAllTraffic = true;
  r.vpnStrategy = strategy;
  r.phonebookPath = tempDir + "testwl.pbk";
  return r;
}

}  // namespace lanshu::tunnel
