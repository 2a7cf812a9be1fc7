#pragma once
// What the network session needs of the machine besides the dialler: the network dial-up request,
// the foreign route files and their application, the latency probe and the tunnel's address. The
// platform gives this machine's (platform/network_session_platform.h); tests give their own.

#include <cstdint>
#include <functional>
#include <string>

#include "nodes/current_nodes.h"
#include "tunnel/acceleration_state.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::tunnel {

struct NetworkTunnelServices {
  // NetworkVpnEntryRequest for the node and the mode panel's strategy (0 before any mode was chosen:
  // the remote-access default, PPTP and then L2TP/IPsec).
  std::function<VpnEntryRequest(const nodes::NetworkNode&, std::int32_t strategy)> dialRequest;
  // WriteForeignRouteFiles into the private folder; false when the add list could not be written.
  std::function<bool()> writeForeignRouteFiles;
  // ApplyRouteFile of a route file of the private folder, by name.
  std::function<void(const std::string& fileName)> applyRouteFile;
  // ProbeNode: latency in ms, 0 for no answer.
  std::function<int(const std::string& address)> probe;
  // TunnelAddress of the network entry: "" once its interface is gone.
  std::function<std::string()> tunnelAddress;
};

}  // namespace lanshu::tunnel
