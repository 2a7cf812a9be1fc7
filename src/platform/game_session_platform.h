#pragma once
// The game session's services on this machine: the game's request with the service's password and
// the private temporary folder, the per-game route list in that folder applied by netlink, the
// tunnel's address from the kernel and the ICMP probe.

#include <string>

#include "tunnel/game_tunnel_services.h"

namespace lanshu::platform {

tunnel::GameTunnelServices MakeGameTunnelServices(std::string gameDialPassword, const std::string& tempDir);

}  // namespace lanshu::platform
