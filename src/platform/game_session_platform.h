#pragma once
// The game session's services on this machine: the game's request with the service's password and
// the private temporary folder, the per-game route list fetched with `fetch` into that folder and
// applied by netlink, the tunnel's address from the kernel and the ICMP probe.

#include <string>

#include "platform/journal.h"
#include "tunnel/game_tunnel_services.h"
#include "web/http_get.h"

namespace lanshu::platform {

tunnel::GameTunnelServices MakeGameTunnelServices(std::string gameDialPassword, const std::string& tempDir,
                                                  web::Fetch fetch, Journal* journal = nullptr);

}  // namespace lanshu::platform
