#pragma once
// The network session's services on this machine (the request with the private temporary folder,
// the foreign route files there applied by netlink, the ICMP probe, the tunnel's address from the
// kernel), and a program's icon for the program list.

#include <string>

#include "platform/journal.h"
#include "tunnel/network_tunnel_services.h"

namespace lanshu::platform {

tunnel::NetworkTunnelServices MakeNetworkTunnelServices(const std::string& tempDir, Journal* journal = nullptr);

// A picture file for the program at `path`: the icon of the first desktop entry
// (/usr/share/applications/*.desktop, ~/.local/share/applications/) whose Exec runs it, found as a
// PNG under the hicolor theme or /usr/share/pixmaps; "" when none.
std::string ProgramIconFile(const std::string& path);

}  // namespace lanshu::platform
