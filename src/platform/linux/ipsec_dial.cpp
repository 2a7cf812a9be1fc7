/*
 * StartIpsecDial returns failure code 633 for every setup; TerminateIpsec ignores its arguments
 * and returns.
 */
#include "platform/linux/ipsec_dial.h"

namespace lanshu::platform {

Result<std::unique_ptr<TunnelDial>> StartIpsecDial(IpsecDialSetup) {
  return Result<std::unique_ptr<TunnelDial>>::failure(633, "IPsec dials are not available yet");
}

void TerminateIpsec(const TunnelFacilityConfig&, const std::string&) {}

}  // namespace lanshu::platform
