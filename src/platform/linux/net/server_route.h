#pragma once
// The host route that keeps a VPN server reachable the way it was before the dial. A tunnel that
// takes the default route (pppd's replacedefaultroute) would otherwise carry its own packets to the
// server (L2TP's UDP, ESP) into itself, and the link would die at once wherever the server is not
// on a link of this machine. The remote-access service of Windows adds the same route.
//
// Thread: any; one pin is released once, whichever thread comes first.

#include <atomic>
#include <cstdint>
#include <string>

namespace lanshu::platform {

class Journal;

class ServerRoutePin {
 public:
  // Asks the kernel which way `server` (IPv4 text) goes now; when that is through a gateway, adds
  // "server/32 via that gateway, on that interface" to the main table. Adds nothing for a server
  // on a link of this machine, for text that is no IPv4 address, or when the kernel refuses the
  // route (one there already, say): each is logged. With a journal, the route is recorded before it
  // is added and its record erased when it is removed (the journal outlives the pin).
  explicit ServerRoutePin(const std::string& server, Journal* journal = nullptr);
  ~ServerRoutePin();
  ServerRoutePin(const ServerRoutePin&) = delete;
  ServerRoutePin& operator=(const ServerRoutePin&) = delete;

  // Removes the route this pin added (only that one), once.
  void release();
  bool pinned() const { return m_pinned.load(); }

 private:
  std::string m_routeText;  // the route-file line of the route, without its action
  Journal* m_journal = nullptr;
  std::atomic<bool> m_pinned{false};
};

}  // namespace lanshu::platform
