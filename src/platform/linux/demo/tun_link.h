#pragma once
// A TUN interface and the few routes around it, on the calling thread's network namespace:
// what the demo tunnel needs to stand where a ppp interface would. Addresses are dotted IPv4
// texts or network-order words as noted.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/journal.h"

namespace lanshu::platform::tun {

// Creates the TUN interface `name` (no packet information header) and attaches it to the
// returned descriptor. It is not persistent: it goes, with its addresses and routes, when the
// descriptor is closed; and when someone else deletes it, reads fail with EBADFD. Errors carry
// errno (EBUSY: the name is in use; EPERM: no CAP_NET_ADMIN).
Result<int> OpenTun(const std::string& name);

// Gives the interface our address and the peer's (a point-to-point /32, like a ppp link) and
// brings it up.
Status SetPointToPoint(const std::string& name, const std::string& local, const std::string& peer);

// The interface's index; 0 when there is none of that name.
unsigned InterfaceIndex(const std::string& name);

// Lets the interface carry 127.0.0.0/8 addresses (net.ipv4.conf.IF.route_localnet = 1).
Status AllowLoopbackAddresses(unsigned interfaceIndex);

// A host route in the local table: `destination` (network order) is reached through the
// interface, even inside 127.0.0.0/8, whose block route lives in the same table. An address of
// this namespace's own (127.0.0.1, say) already has its /32 there: that is refused with EEXIST.
Status AddLocalTableHostRoute(std::uint32_t destination, unsigned interfaceIndex);

// The main table's IPv4 default routes, as the kernel listed them (netlink messages), so that
// they can be put back exactly.
struct SavedRoutes {
  std::vector<std::vector<char>> messages;
  std::vector<JournalId> journalIds;  // their records in the journal, erased once they are back
};

// Replaces the main table's default routes by one through the interface (what pppd's
// "defaultroute replacedefaultroute" does). The ones replaced are returned for RestoreRoutes.
// With a journal, they are recorded there first, so that a process killed before RestoreRoutes
// does not leave the machine without them.
Result<SavedRoutes> ReplaceDefaultRoute(unsigned interfaceIndex, Journal* journal = nullptr);

// Adds the saved routes again (a route that exists already is left as it is) and erases their
// records from `journal`.
void RestoreRoutes(const SavedRoutes& saved, Journal* journal = nullptr);

// True when the interface `name` exists and is a TUN device.
bool IsTunInterface(const std::string& name);

// Deletes the interface `name`.
Status DeleteInterface(const std::string& name);

}  // namespace lanshu::platform::tun
