#pragma once
// The dial record: what one dial of an entry is made with.

#include <cstdint>
#include <string>

namespace lanshu::tunnel {

struct VpnEntryRequest;

inline constexpr std::uint32_t kRasDialParamsSize = 1052;  // the layout without sub-entry and callback id

struct RasDialParams {
  std::uint32_t dwSize = 0;
  std::string szEntryName;
  std::string szPhoneNumber;
  std::string szCallbackNumber;
  std::string szUserName;
  std::string szPassword;
  std::string szDomain;
};

RasDialParams BuildDialParams(const VpnEntryRequest& request);

// Remote-access connection states that the facility reports.
inline constexpr std::uint32_t kRascsOpenPort = 0;
inline constexpr std::uint32_t kRascsPortOpened = 1;
inline constexpr std::uint32_t kRascsConnectDevice = 2;
inline constexpr std::uint32_t kRascsDeviceConnected = 3;
inline constexpr std::uint32_t kRascsAllDevicesConnected = 4;
inline constexpr std::uint32_t kRascsAuthenticate = 5;
inline constexpr std::uint32_t kRascsAuthProjected = 10;
inline constexpr std::uint32_t kRascsAuthAck = 12;
inline constexpr std::uint32_t kRascsAuthenticated = 14;
inline constexpr std::uint32_t kRascsProjected = 18;
inline constexpr std::uint32_t kRascsLogonNetwork = 21;
inline constexpr std::uint32_t kRascsConnected = 0x2000;
inline constexpr std::uint32_t kRascsDisconnected = 0x2001;

}  // namespace lanshu::tunnel
