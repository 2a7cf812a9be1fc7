#pragma once
// strongSwan and xl2tpd configuration for the IPsec strategies.

#include <string>

#include "base/result.h"

namespace lanshu::platform::ipsec {

struct ConfigInput {
  std::string name;            // connection, child and L2TP "lac" name: the entry name
  std::string serverAddress;   // host name or dotted address
  bool ikev2 = false;          // strategy 7: IKEv2 with EAP-MSCHAPv2; else IKEv1 PSK transport for L2TP
  std::string userName;        // EAP identity (IKEv2)
  std::string password;        // EAP secret (IKEv2)
  std::string preSharedKey;    // IKE secret (L2TP)
  bool legacyCiphers = false;  // L2TP: also offer 3DES, SHA-1 and MODP-1024 (the IPsec repair's setting)
  int timeoutSeconds = 30;
};

// swanctl.conf text with the connection and its secrets (write it 0600). Secrets are written in
// hex and the EAP identity quoted, so that no byte of theirs can change the file's syntax.
Result<std::string> SwanctlConfText(const ConfigInput& input);

// strongswan.conf for the charon that the client starts itself: it must not rewrite
// /etc/resolv.conf. ESP goes through the kernel's own IPsec (XFRM), which alone can do the
// transport mode of L2TP/IPsec; only a kernel without ESP gets ESP in user space
// (kernel-libipsec, tunnel mode only: enough for IKEv2).
std::string CharonConfText(int retransmitTries = 3, double retransmitTimeoutSeconds = 2.0, bool userSpaceEsp = false);

// xl2tpd.conf with one LAC that dials the server with pppd's options file.
std::string Xl2tpdConfText(const std::string& name, const std::string& serverAddress,
                           const std::string& pppOptionsPath);

// The remote-access code for a failed `swanctl --initiate`, from its output.
int InitiateFailureCode(const std::string& output, bool ikev2);

}  // namespace lanshu::platform::ipsec
