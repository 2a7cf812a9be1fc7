#pragma once
// The Linux tunnel facility (pppd, pptp-linux, xl2tpd, strongSwan) behind tunnel::TunnelFacility.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/journal.h"
#include "platform/paths.h"
#include "tunnel/tunnel_facility.h"

namespace lanshu::platform {

class Journal;
using tunnel::TunnelFacility;

// Inside the facilities of this platform a dial reports remote-access numbers (connection state,
// error code) from its own thread, and is ended by its handle (0 is "no dial").
using DialHandle = std::uint64_t;
using DialNotifier = std::function<void(std::uint32_t state, std::uint32_t error)>;

struct TunnelFacilityConfig {
  std::string privateDir;                   // 0700 folder for options files and phonebooks, ends in '/'
  std::string pppdPath = "/usr/sbin/pppd";  // tests point this at the pppd stand-in
  std::string pluginPath;                   // the state-report plugin; empty: beside the executable
  std::string pptpPath = "/usr/sbin/pptp";
  std::string xl2tpdPath = "/usr/sbin/xl2tpd";
  std::string swanctlPath = "/usr/sbin/swanctl";
  std::string charonPath = "/usr/lib/ipsec/charon";
  std::string pidDir = "/run/";  // where pppd writes ppp-<linkname>.pid
  std::string settingsPath;      // the tunnel settings file (tunnel.ini), read at each dial; empty: defaults
  // Which protocol connected each entry dialled with the default strategy (tunnel-choice.ini), tried
  // first the next time; empty: nothing is remembered, PPTP always goes first.
  std::string protocolChoicesPath;
  std::chrono::milliseconds connectDeadline{60000};  // a dial not connected by then fails with 718
  // IKE timers of the charon the facility starts itself: a server that never answers is given up
  // within the deadline (809), instead of after charon's default of about 165 s.
  int ikeRetransmitTries = 3;
  double ikeRetransmitTimeoutSeconds = 2.0;
  // Where the facility writes down what it changes (the pinned server route, pppd, xl2tpd and charon
  // when started, the secret and options files), so that a successor can undo what a killed process
  // left; erased again as the facility undoes each itself. Not owned: it outlives the facility.
  // Without one nothing is recorded.
  Journal* journal = nullptr;
};

std::unique_ptr<TunnelFacility> MakeLinuxTunnelFacility(TunnelFacilityConfig config);

// The facility of this machine: files in the temporary folder of `folders`, the system's pppd, pptp, xl2tpd and
// strongSwan, the plugin beside the executable. The program hands it to its tunnel::Dialler.
std::unique_ptr<TunnelFacility> MakeDefaultTunnelFacility(const Paths& folders, Journal* journal = nullptr);

}  // namespace lanshu::platform
