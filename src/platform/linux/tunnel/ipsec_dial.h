#pragma once
// L2TP/IPsec (strategy 3: strongSwan IKEv1 with a pre-shared key, then xl2tpd and pppd) and IKEv2
// (strategy 7: strongSwan with EAP-MSCHAPv2) dials.

#include <memory>

#include "platform/linux/tunnel/tunnel_dial.h"
#include "tunnel/tunnel_settings.h"

namespace lanshu::platform {

struct IpsecDialSetup {
  TunnelFacilityConfig config;
  std::uint32_t strategy = 3;  // 3 L2TP/IPsec, 7 IKEv2
  bool defaultRoute = false;
  std::string entryName;
  std::string serverAddress;
  std::string userName;
  std::string password;
  std::string preSharedKey;
  std::string pluginPath;
  tunnel::TunnelSettings settings;  // read from the settings file at this dial
  DialNotifier notifier;
};

Result<std::unique_ptr<TunnelDial>> StartIpsecDial(IpsecDialSetup setup);

// Makes sure the IKE daemon runs and answers on its control socket, starting our own charon (with
// our strongswan.conf) as a dial does when none answers. Fails with 633 and the reason.
Status EnsureCharon(const TunnelFacilityConfig& config);

// The control socket of the IKE daemon.
extern const char* const kCharonControlSocket;

// Ends the IPsec SA of an entry of ours and the xl2tpd we started for it, if any.
void TerminateIpsec(const TunnelFacilityConfig& config, const std::string& entryName);

// The pid of the xl2tpd that a dial of the entry (of any process of ours) runs; 0 when none.
long LiveXl2tpdOf(const TunnelFacilityConfig& config, const std::string& entryName);

// True when a running charon holds an IKE SA of that name (being set up or established).
bool IpsecSaExists(const TunnelFacilityConfig& config, const std::string& entryName);

}  // namespace lanshu::platform
