#pragma once
// What the game session needs of the machine besides the dialler: the game's dial-up request, the
// per-game route list (download, then fill and apply), the tunnel's address and the latency probe.
// The platform gives this machine's (platform/game_session_platform.h); tests give their own.
// Functions left empty do nothing (or answer "nothing").

#include <functional>
#include <string>

#include "tunnel/vpn_entry.h"

namespace lanshu::tunnel {

struct GameTunnelServices {
  // GameVpnEntryRequest for a node (entry "lanshu", strategy 3, the service's game password).
  std::function<VpnEntryRequest(const std::string& serverAddress, const std::string& userName,
                                const std::string& preSharedKey)>
      dialRequest;
  // FetchGameRoutes into the route folder; false when the list could not be stored.
  std::function<bool(const std::string& url)> fetchGameRoutes;
  // FillGameRoutes for the tunnel of `entryName`, then ApplyRouteFile of the per-game list.
  std::function<void(const std::string& entryName)> applyGameRoutes;
  // TunnelAddress of the entry's tunnel: "" when it is gone.
  std::function<std::string(const std::string& entryName)> tunnelAddress;
  // ProbeNode: latency in ms, 0 for no answer. Blocks up to about a second.
  std::function<int(const std::string& address)> probe;
};

}  // namespace lanshu::tunnel
