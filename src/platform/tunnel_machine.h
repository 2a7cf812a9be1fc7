#pragma once
// This machine's verbs for the sessions' tunnel steps (tunnel/tunnel_steps.h): the route files in
// the private temporary folder, applied by netlink, the tunnel's address and interface from the
// kernel, the ICMP probe.

#include <memory>
#include <string>

#include "tunnel/tunnel_steps.h"

namespace lanshu::platform {

// `tempDir`: the private temporary folder, where the route files live.
std::shared_ptr<tunnel::TunnelMachine> MakeTunnelMachine(const std::string& tempDir);

}  // namespace lanshu::platform
