#pragma once
// The game session's collaborators on this machine: the dialler over the installed tunnel
// facility, the per-game route list in the private temporary folder applied by netlink, the
// tunnel's address from the kernel and the ICMP probe. The window program and lanshu-cli add the
// window port, the host of their UI thread and the acceleration state.

#include "tunnel/game_session.h"

namespace lanshu::platform {

// Fills the platform's parts of `parts` (connectTunnel, hangUpTunnel, dialRequest,
// fetchGameRoutes, applyGameRoutes, tunnelAddress, probe, pause).
void AddPlatformGameSessionParts(tunnel::GameSessionParts& parts);

}  // namespace lanshu::platform
