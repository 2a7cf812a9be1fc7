#pragma once
// The machine's network interfaces and IPv4 addresses, as the tunnel logic needs them.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "tunnel/route_files.h"
#include "tunnel/route_lookup.h"

namespace lanshu::platform {

// Every IPv4 address of the kernel with its interface index, ascending by address.
Result<std::vector<tunnel::AddressRow>> KernelAddressTable();

// The first IPv4 address (dotted) of the interface named `interfaceName`; "" when the interface
// does not exist or has none. For a point-to-point link this is our own end, not the peer.
std::string FirstIpv4OfInterface(const std::string& interfaceName);

// The tunnel's own address: the first IPv4 address of the interface named after the connected
// dial-up entry (pass the dialler's connectedEntryName); "" when there is no tunnel.
std::string TunnelAddress(const std::string& entryName);

// InterfaceIndexFor over the kernel's address table; 0 when it cannot be read or nothing matches.
std::uint32_t InterfaceIndexFor(const std::string& address);

// The lookups FillGameRoutes uses, for the tunnel of `entryName`.
tunnel::TunnelLookups KernelTunnelLookups(std::string entryName);

}  // namespace lanshu::platform
