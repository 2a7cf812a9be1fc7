#pragma once
// The interface of a route-based IPsec link: an XFRM interface whose traffic the SAs and policies
// carrying the same interface id (if_id) encrypt, and nothing else. Routes decide what enters the
// tunnel, as they do for a PPP link.
//
// Thread: any; every call runs in the caller's network namespace.

#include <cstdint>
#include <string>

#include "base/result.h"

namespace lanshu::platform {

// Makes the XFRM interface `name` (not up yet) for the SAs and policies of `interfaceId`.
Status CreateXfrmInterface(const std::string& name, std::uint32_t interfaceId);

// Gives the interface `address` (host order) as a /32 and brings it up.
Status SetInterfaceAddressUp(const std::string& name, std::uint32_t address);

// A route of the main table onto the interface itself (destination in host order).
Status AddInterfaceRoute(const std::string& name, std::uint32_t destination, int prefixLength);

enum class InterfaceRemoval { Removed, Gone, Failed };

// Deletes the interface `name` (its addresses and routes go with it) when it is an XFRM interface
// of `interfaceId`; any other interface of that name is somebody else's and counts as gone.
InterfaceRemoval DeleteXfrmInterface(const std::string& name, std::uint32_t interfaceId);

bool InterfaceExists(const std::string& name);

}  // namespace lanshu::platform
