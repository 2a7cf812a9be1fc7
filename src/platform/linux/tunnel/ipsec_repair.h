#pragma once
// The IPsec repair as the Linux tunnel facility does it: the tunnel settings file for the two
// settings, our charon for the IKE daemon.

#include <memory>

#include "platform/tunnel_facility.h"
#include "tunnel/ipsec_repair_actions.h"

namespace lanshu::platform {

// The facility's configuration gives the settings file (settingsPath), the strongSwan programs
// and the private folder for charon's settings.
std::unique_ptr<tunnel::IpsecRepairActions> MakeLinuxIpsecRepairActions(TunnelFacilityConfig config);

// The repair for this machine's facility (the configuration MakeDefaultTunnelFacility uses).
std::unique_ptr<tunnel::IpsecRepairActions> MakeDefaultIpsecRepairActions(const Paths& folders);

}  // namespace lanshu::platform
