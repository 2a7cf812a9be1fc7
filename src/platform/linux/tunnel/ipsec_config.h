#pragma once
// strongSwan and xl2tpd configuration for the IPsec strategies.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace lanshu::platform::ipsec {

// The XFRM interface id that ties an IKEv2 link's SAs and policies to its interface: only packets
// routed into that interface are encrypted (one IKEv2 link at a time).
inline constexpr std::uint32_t kIkev2InterfaceId = 0x6c73;

struct ConfigInput {
  std::string name;            // connection, child and L2TP "lac" name: the entry name
  std::string serverAddress;   // host name or dotted address
  bool ikev2 = false;          // strategy 7: IKEv2 with EAP-MSCHAPv2; else IKEv1 PSK transport for L2TP
  std::string userName;        // EAP identity (IKEv2)
  std::string password;        // EAP secret (IKEv2)
  std::string preSharedKey;    // IKE secret (L2TP)
  bool legacyCiphers = false;  // L2TP: also offer 3DES, SHA-1 and MODP-1024 (the IPsec repair's setting)
  int timeoutSeconds = 30;
  std::uint32_t interfaceId = kIkev2InterfaceId;  // IKEv2: the if_id of the child's SAs and policies
};

// swanctl.conf text with the connection and its secrets (write it 0600). Secrets are written in
// hex and the EAP identity quoted, so that no byte of theirs can change the file's syntax.
Result<std::string> SwanctlConfText(const ConfigInput& input);

// strongswan.conf for the charon that the client starts itself: it must not rewrite
// /etc/resolv.conf. ESP goes through the kernel's own IPsec (XFRM), which alone does the transport
// mode of L2TP/IPsec and the XFRM interface of IKEv2; charon installs neither virtual addresses nor
// routes: the IKEv2 dial puts the address on its interface and routes into it itself.
std::string CharonConfText(int retransmitTries = 3, double retransmitTimeoutSeconds = 2.0);

// The first IPv4 virtual address that the server gave us (host order), from the output of
// `swanctl --list-sas`; nothing when there is none.
std::optional<std::uint32_t> VirtualAddressOf(const std::string& listSasOutput);

struct Ipv4Block {
  std::uint32_t network = 0;  // host order
  int prefixLength = 0;
  bool operator==(const Ipv4Block&) const = default;
};

// The IPv4 blocks the server agreed to reach through the child SAs (their remote traffic
// selectors), from the same output.
std::vector<Ipv4Block> RemoteBlocksOf(const std::string& listSasOutput);

// xl2tpd.conf with one LAC that dials the server with pppd's options file.
std::string Xl2tpdConfText(const std::string& name, const std::string& serverAddress,
                           const std::string& pppOptionsPath);

// The remote-access code for a failed `swanctl --initiate`, from its output.
int InitiateFailureCode(const std::string& output, bool ikev2);

}  // namespace lanshu::platform::ipsec
