#pragma once
// The tunnel facility: the remote-access operations that the dial-up entry and the dialler need,
// in the form the rest of the client speaks (entry, credential and dial records). Linux builds it
// from pppd + pptp-linux (PPTP), xl2tpd + strongSwan (L2TP/IPsec) and strongSwan (IKEv2).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tunnel/dial_params.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::platform {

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
                                 const tunnel::RasEntry& entry) = 0;
  virtual int setCredentials(const std::string& phonebook, const std::string& entryName,
                             const tunnel::RasCredentials& credentials) = 0;

  // Starts the dial and returns at once: 0 when it is under way (*handle identifies it), else an
  // error code (*handle may still name the refused attempt, or be 0).
  virtual int dial(const std::string& phonebook, const tunnel::RasDialParams& params, DialNotifier notifier,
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

struct TunnelFacilityConfig {
  std::string privateDir;                   // 0700 folder for options files and phonebooks, ends in '/'
  std::string pppdPath = "/usr/sbin/pppd";  // tests point this at the pppd stand-in
  std::string pluginPath;                   // the state-report plugin; empty: beside the executable
  std::string pptpPath = "/usr/sbin/pptp";
  std::string xl2tpdPath = "/usr/sbin/xl2tpd";
  std::string swanctlPath = "/usr/sbin/swanctl";
  std::string charonPath = "/usr/lib/ipsec/charon";
  std::string pidDir = "/run/";                      // where pppd writes ppp-<linkname>.pid
  std::chrono::milliseconds connectDeadline{60000};  // a dial not connected by then fails with 718
  // IKE timers of the charon the facility starts itself: a server that never answers is given up
  // within the deadline (809), instead of after charon's default of about 165 s.
  int ikeRetransmitTries = 3;
  double ikeRetransmitTimeoutSeconds = 2.0;
};

std::unique_ptr<TunnelFacility> MakeLinuxTunnelFacility(TunnelFacilityConfig config);

// The facility of this machine: files in paths().tempDir, the system's pppd, pptp, xl2tpd and
// strongSwan, the plugin beside the executable. The program installs it with setTunnelFacility.
std::unique_ptr<TunnelFacility> MakeDefaultTunnelFacility();

}  // namespace lanshu::platform
