#pragma once
// The tunnel facility: the remote-access operations that the dial-up entry and the dialler need,
// in the form the rest of the client speaks (entry, credential and dial records). The interface
// belongs to the tunnel logic; src/platform/linux/tunnel/ implements it from pppd + pptp-linux (PPTP),
// xl2tpd + strongSwan (L2TP/IPsec) and strongSwan (IKEv2), see platform/tunnel_facility.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tunnel/dial_params.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::tunnel {

// Identifies one dial; 0 is "no dial".
using DialHandle = std::uint64_t;

// (connection state, error code): called for every state change of a dial, on a thread of the
// facility, never on the thread that called dial(). A non-zero error ends the dial.
using DialNotifier = std::function<void(std::uint32_t state, std::uint32_t error)>;

class TunnelFacility {
 public:
  virtual ~TunnelFacility() = default;

  // An empty phonebook is the facility's default phonebook. Results: 0 success, else an error code.
  virtual int deleteEntry(const std::string& phonebook, const std::string& entryName) = 0;
  virtual int setEntryProperties(const std::string& phonebook, const std::string& entryName,
                                 const RasEntry& entry) = 0;
  virtual int setCredentials(const std::string& phonebook, const std::string& entryName,
                             const RasCredentials& credentials) = 0;

  // Starts the dial and returns at once: 0 when it is under way (*handle identifies it), else an
  // error code (*handle may still name the refused attempt, or be 0).
  virtual int dial(const std::string& phonebook, const RasDialParams& params, DialNotifier notifier,
                   DialHandle* handle) = 0;

  // The message for an error code; nullopt when the facility has none.
  virtual std::optional<std::string> errorString(int code) = 0;

  // Ends the dial of a handle (0 and unknown handles: nothing happens). Its notifier is not called
  // again. Returns at once.
  virtual void hangUp(DialHandle handle) = 0;

  // Ends whatever connection of that entry name runs on this machine, also one started by another
  // process of the client (the "rasdial NAME /disconnect" of the facility). An empty name, or a
  // name with no connection, does nothing.
  virtual void disconnectEntry(const std::string& entryName) = 0;
};

}  // namespace lanshu::tunnel
