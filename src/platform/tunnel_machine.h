#pragma once
// This machine's verbs for the sessions' tunnel steps (tunnel/tunnel_steps.h): the route files in
// the private temporary folder, applied by netlink, the tunnel's address and interface from the
// kernel, the ICMP probe.

#include <memory>

#include "tunnel/tunnel_steps.h"

namespace lanshu::platform {

std::shared_ptr<tunnel::TunnelMachine> MakeTunnelMachine();

}  // namespace lanshu::platform
