#pragma once
// The dial-up entry: the request that describes it, the TunnelPlan the dialler connects with, and
// the remote-access translation of the same request: the entry and credential records and
// WriteVpnEntry, which hands them to a remote-access phonebook in a fixed order. The records keep
// the remote-access layout as plain data (sizes, option bits, capacities) so that a facility over
// such a phonebook, and every test, sees exactly what an entry holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "tunnel/tunnel_facility.h"

namespace lanshu::tunnel {

// One entry, as the sessions fill it. Texts are GBK bytes.
struct VpnEntryRequest {
  std::string entryName;
  std::string serverAddress;  // host name or dotted IPv4 address; the entry's phone number
  std::string userName;
  std::string password;      // always dialled with; stored with the entry only when savePassword
  std::string preSharedKey;  // L2TP/IPsec key; may be empty
  bool routeAllTraffic = false;
  std::uint32_t vpnStrategy = 0;
  bool reconnectIfDropped = false;
  bool savePassword = false;
  std::string phonebookPath;  // empty: the facility's default phonebook
};

// Capacities in bytes, without the terminating zero of the records' fixed arrays.
inline constexpr std::size_t kMaxEntryName = 256;
inline constexpr std::size_t kMaxPhoneNumber = 128;
inline constexpr std::size_t kMaxUserName = 256;
inline constexpr std::size_t kMaxPassword = 256;
inline constexpr std::size_t kMaxDeviceName = 128;

// Strategy values with names in the remote-access headers.
inline constexpr std::uint32_t kVsDefault = 0;
inline constexpr std::uint32_t kVsPptpOnly = 1;
inline constexpr std::uint32_t kVsL2tpOnly = 3;
inline constexpr std::uint32_t kVsL2tpFirst = 4;
inline constexpr std::uint32_t kVsIkev2Only = 7;
inline constexpr std::uint32_t kVsIkev2First = 8;

// dwfOptions bits.
inline constexpr std::uint32_t kRaseoIpHeaderCompression = 0x8;
inline constexpr std::uint32_t kRaseoRemoteDefaultGateway = 0x10;
inline constexpr std::uint32_t kRaseoSwCompression = 0x200;
inline constexpr std::uint32_t kRaseoRequireEncryptedPw = 0x400;
inline constexpr std::uint32_t kRaseoRequireEap = 0x20000;
// dwfOptions2 bits.
inline constexpr std::uint32_t kRaseo2SecureFileAndPrint = 0x1;
inline constexpr std::uint32_t kRaseo2SecureClientForMsNet = 0x2;
inline constexpr std::uint32_t kRaseo2DontNegotiateMultilink = 0x4;
inline constexpr std::uint32_t kRaseo2UsePreSharedKey = 0x10;
inline constexpr std::uint32_t kRaseo2Internet = 0x20;
inline constexpr std::uint32_t kRaseo2ReconnectIfDropped = 0x100;
// Credential mask bits.
inline constexpr std::uint32_t kRascmUserName = 0x1;
inline constexpr std::uint32_t kRascmPassword = 0x2;
inline constexpr std::uint32_t kRascmDefaultCreds = 0x8;
inline constexpr std::uint32_t kRascmPreSharedKey = 0x10;

inline constexpr std::uint32_t kRasEntrySize = 2884;  // the layout ending with dwRedialPause
inline constexpr std::uint32_t kRasCredentialsSize = 540;
inline constexpr std::uint32_t kRasnpIp = 4;
inline constexpr std::uint32_t kRasfpPpp = 1;
inline constexpr std::uint32_t kRasedmDialAll = 1;
inline constexpr std::uint32_t kRasetVpn = 2;
inline constexpr std::uint32_t kEtOptional = 3;

using IpAddress = std::array<std::uint8_t, 4>;

// The entry record, field by field; every field not set by BuildRasEntry is zero or empty.
struct RasEntry {
  std::uint32_t dwSize = 0;
  std::uint32_t dwfOptions = 0;
  std::uint32_t dwCountryID = 0;
  std::uint32_t dwCountryCode = 0;
  std::string szAreaCode;
  std::string szLocalPhoneNumber;
  std::uint32_t dwAlternateOffset = 0;
  IpAddress ipaddr{}, ipaddrDns{}, ipaddrDnsAlt{}, ipaddrWins{}, ipaddrWinsAlt{};
  std::uint32_t dwFrameSize = 0;
  std::uint32_t dwfNetProtocols = 0;
  std::uint32_t dwFramingProtocol = 0;
  std::string szScript;
  std::string szAutodialDll;
  std::string szAutodialFunc;
  std::string szDeviceType;
  std::string szDeviceName;
  std::string szX25PadType, szX25Address, szX25Facilities, szX25UserData;
  std::uint32_t dwChannels = 0;
  std::uint32_t dwReserved1 = 0;
  std::uint32_t dwReserved2 = 0;
  std::uint32_t dwSubEntries = 0;
  std::uint32_t dwDialMode = 0;
  std::uint32_t dwDialExtraPercent = 0;
  std::uint32_t dwDialExtraSampleSeconds = 0;
  std::uint32_t dwHangUpExtraPercent = 0;
  std::uint32_t dwHangUpExtraSampleSeconds = 0;
  std::uint32_t dwIdleDisconnectSeconds = 0;
  std::uint32_t dwType = 0;
  std::uint32_t dwEncryptionType = 0;
  std::uint32_t dwCustomAuthKey = 0;
  std::array<std::uint8_t, 16> guidId{};
  std::string szCustomDialDll;
  std::uint32_t dwVpnStrategy = 0;
  std::uint32_t dwfOptions2 = 0;
  std::uint32_t dwfOptions3 = 0;
  std::string szDnsSuffix;
  std::uint32_t dwTcpWindowSize = 0;
  std::string szPrerequisitePbk;
  std::string szPrerequisiteEntry;
  std::uint32_t dwRedialCount = 0;
  std::uint32_t dwRedialPause = 0;
};

struct RasCredentials {
  std::uint32_t dwSize = 0;
  std::uint32_t dwMask = 0;
  std::string szUserName;
  std::string szPassword;  // the password, or the pre-shared key when dwMask is kRascmPreSharedKey
  std::string szDomain;
};

// The device names by strategy (GBK).
std::string L2tpDeviceName();
std::string PptpDeviceName();

// Empty status when every text fits its record; else which text is too long (no secret shown).
Status CheckVpnEntryRequest(const VpnEntryRequest& request);

RasEntry BuildRasEntry(const VpnEntryRequest& request);
RasCredentials BuildCredentials(const VpnEntryRequest& request);
RasCredentials BuildPreSharedKeyCredentials(const VpnEntryRequest& request);

// What the dialler connects: the request in the tunnel's words.
TunnelPlan BuildTunnelPlan(const VpnEntryRequest& request);

// A remote-access phonebook: the calls an entry is written with. An empty phonebook path is the
// phonebook's default. Results: 0 success, else an error code.
class RasPhonebook {
 public:
  virtual ~RasPhonebook() = default;
  virtual int deleteEntry(const std::string& phonebook, const std::string& entryName) = 0;
  virtual int setEntryProperties(const std::string& phonebook, const std::string& entryName, const RasEntry& entry) = 0;
  virtual int setCredentials(const std::string& phonebook, const std::string& entryName,
                             const RasCredentials& credentials) = 0;
};

// Deletes any entry of that name, sets the entry's properties, stores the credentials and, with a
// key, the pre-shared key. True when the phonebook accepted the properties. A request whose texts
// exceed the record capacities is refused before anything is touched (false, reason logged).
bool WriteVpnEntry(RasPhonebook& phonebook, const VpnEntryRequest& request);

}  // namespace lanshu::tunnel
