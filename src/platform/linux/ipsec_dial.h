#pragma once
// L2TP/IPsec (strategy 3: strongSwan IKEv1 with a pre-shared key, then xl2tpd and pppd) and IKEv2
// (strategy 7: strongSwan with EAP-MSCHAPv2) dials.

#include <memory>

#include "platform/linux/tunnel_dial.h"

namespace lanshu::platform {

struct IpsecDialSetup {
  TunnelFacilityConfig config;
  tunnel::RasEntry entry;
  std::string entryName;
  std::string serverAddress;
  std::string userName;
  std::string password;
  std::string preSharedKey;
  std::string pluginPath;
  DialNotifier notifier;
};

Result<std::unique_ptr<TunnelDial>> StartIpsecDial(IpsecDialSetup setup);

// Ends the IPsec SA of an entry of ours and the xl2tpd we started for it, if any.
void TerminateIpsec(const TunnelFacilityConfig& config, const std::string& entryName);

}  // namespace lanshu::platform
