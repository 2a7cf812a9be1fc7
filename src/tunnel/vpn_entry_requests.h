#pragma once
// The two requests the sessions dial with: one entry name "lanshu", a phonebook each.

#include <cstdint>
#include <string>

#include "tunnel/vpn_entry.h"

namespace lanshu::tunnel {

inline constexpr const char* kTunnelEntryName = "lanshu";

// Game acceleration: L2TP (strategy 3) with the node's key; the password is the service's game dial
// password (service configuration, passed in by the program); phonebook tempDir + "test.pbk".
// tempDir ends in '/'.
VpnEntryRequest GameVpnEntryRequest(const std::string& serverAddress, const std::string& userName,
                                    const std::string& preSharedKey, const std::string& gameDialPassword,
                                    const std::string& tempDir);

// Network acceleration: everything through the tunnel, the node's password also as the key, the
// mode's strategy; phonebook tempDir + "testwl.pbk".
VpnEntryRequest NetworkVpnEntryRequest(const std::string& serverAddress, const std::string& userName,
                                       const std::string& password, std::uint32_t strategy, const std::string& tempDir);

}  // namespace lanshu::tunnel
