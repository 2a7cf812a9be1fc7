#pragma once
// The tunnel facility: what the dialler asks of the machine, in the tunnel's own words: connect a
// tunnel described by a TunnelPlan and hear its events, hang it up, end an entry's link by name,
// the message of an error code. src/platform/linux/tunnel/ implements it from pppd + pptp-linux
// (PPTP), xl2tpd + strongSwan (L2TP/IPsec) and strongSwan (IKEv2), see platform/tunnel_facility.h.
// The remote-access records (tunnel/vpn_entry.h, tunnel/dial_params.h) are the translation that a
// facility over a remote-access phonebook makes of the same plan.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "tunnel/tunnel_event.h"

namespace lanshu::tunnel {

// What to dial. Texts are GBK bytes.
struct TunnelPlan {
  std::string entryName;  // names the link (on Linux its interface)
  std::string server;     // host name or dotted IPv4 address
  std::string userName;
  std::string password;      // secret
  std::string preSharedKey;  // secret; the L2TP/IPsec key, may be empty
  // The protocol choice, as the remote-access strategies number it: 0 the default (PPTP, then
  // L2TP/IPsec), 1 PPTP, 3 L2TP/IPsec, 7 IKEv2; other values dial PPTP.
  std::uint32_t strategy = 0;
  bool defaultRoute = false;  // all traffic through the tunnel
};

// Told of every event of one dial, on a thread of the facility, never the one that called connect.
using TunnelObserver = std::function<void(const TunnelEvent& event)>;

// One dial under way (or connected). hangUp ends it and its observer hears nothing more; so does
// destroying it. Any thread; returns at once. The facility must outlive it.
class TunnelConnection {
 public:
  virtual ~TunnelConnection() = default;
  virtual void hangUp() = 0;
};

// Error code of a plan whose entry name the facility cannot use (it names interfaces and files).
inline constexpr int kUnusableEntryName = 123;

class TunnelFacility {
 public:
  virtual ~TunnelFacility() = default;

  // Starts the dial and returns at once: its connection, or the code of a dial refused before
  // anything started (756 one under way, 602 the link is up, 123 unusable entry name, ...).
  virtual Result<std::unique_ptr<TunnelConnection>> connect(const TunnelPlan& plan, TunnelObserver observer) = 0;

  // The message for an error code; nullopt when the facility has none.
  virtual std::optional<std::string> errorString(int code) = 0;

  // Ends whatever connection of that entry name runs on this machine, also one started by another
  // process of the client (the "rasdial NAME /disconnect" of the facility). An empty name, or a
  // name with no connection, does nothing.
  virtual void disconnectEntry(const std::string& entryName) = 0;
};

}  // namespace lanshu::tunnel
