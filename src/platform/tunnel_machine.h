#pragma once
// This machine's verbs for the sessions' tunnel steps (tunnel/tunnel_steps.h): the route files in
// the private temporary folder, applied by netlink, the tunnel's address and interface from the
// kernel, the ICMP probe.

#include <memory>
#include <string>

#include "platform/journal.h"
#include "tunnel/tunnel_steps.h"

namespace lanshu::platform {

// `tempDir`: the private temporary folder, where the route files live.
// Routes it applies are recorded in `journal` first when one is given (the service).
std::shared_ptr<tunnel::TunnelMachine> MakeTunnelMachine(const std::string& tempDir, Journal* journal = nullptr);

}  // namespace lanshu::platform
