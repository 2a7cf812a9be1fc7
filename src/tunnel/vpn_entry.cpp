/*
 * Turns a VpnEntryRequest into the remote-access entry and credential records and writes them to a
 * phonebook. CheckVpnEntryRequest bounds every text by its record capacity. BuildRasEntry picks
 * option bits from the strategy and the request's flags. The two credential builders make one
 * record for the user name and password and one for the key. WriteVpnEntry runs the check, deletes
 * the old entry, sets the properties and then stores the credentials, with the key last.
 * BuildTunnelPlan gives the dialler the same request.
 */
#include "tunnel/vpn_entry.h"

#include "base/log.h"
#include "text/gbk.h"
#include "tunnel/dial.h"

namespace lanshu::tunnel {
namespace {

// Builds a code-1 failure that names the field and its byte count, never its contents, e.g.
// "userName is 300 bytes, at most 256 fit the entry".
Status tooLong(const char* field, std::size_t size, std::size_t limit) {
  return Status::failure(1, std::string(field) + " is " + std::to_string(size) + " bytes, at most " +
                                std::to_string(limit) + " fit the entry");
}

}  // namespace

std::string L2tpDeviceName() { return text::gbk("WAN 微型端口 (L2TP)"); }
std::string PptpDeviceName() { return text::gbk("WAN 微型端口 (PPTP)"); }

// Checks the fields in a fixed order and reports only the first one over its limit. Sizes are byte
// counts of the GBK text, so a 256-byte password still passes.
Status CheckVpnEntryRequest(const VpnEntryRequest& request) {
  if (request.entryName.size() > kMaxEntryName) return tooLong("entryName", request.entryName.size(), kMaxEntryName);
  if (request.serverAddress.size() > kMaxPhoneNumber)
    return tooLong("serverAddress", request.serverAddress.size(), kMaxPhoneNumber);
  if (request.userName.size() > kMaxUserName) return tooLong("userName", request.userName.size(), kMaxUserName);
  if (request.password.size() > kMaxPassword) return tooLong("password", request.password.size(), kMaxPassword);
  // The key travels in the password field of its credential record.
  if (request.preSharedKey.size() > kMaxPassword)
    return tooLong("preSharedKey", request.preSharedKey.size(), kMaxPassword);
  return Status::ok();
}

// Strategies 7 and 8 require EAP; every other strategy requires an encrypted password. Example:
// strategy 3 with routeAllTraffic and a key gives dwfOptions 0x8|0x200|0x10|0x400 = 0x618 and
// dwfOptions2 0x1|0x2|0x4|0x20|0x10 = 0x37.
RasEntry BuildRasEntry(const VpnEntryRequest& request) {
  RasEntry e;
  e.dwSize = kRasEntrySize;
  e.dwfOptions = kRaseoIpHeaderCompression | kRaseoSwCompression;
  if (request.routeAllTraffic) e.dwfOptions |= kRaseoRemoteDefaultGateway;
  const bool eap = request.vpnStrategy == kVsIkev2Only || request.vpnStrategy == kVsIkev2First;
  e.dwfOptions |= eap ? kRaseoRequireEap : kRaseoRequireEncryptedPw;
  e.dwCountryID = 86;
  e.dwCountryCode = 86;
  e.szLocalPhoneNumber = request.serverAddress;
  e.dwfNetProtocols = kRasnpIp;
  e.dwFramingProtocol = kRasfpPpp;
  e.szDeviceType = "vpn";
  // Only the L2TP-only strategy gets the L2TP device; "L2TP first" (4) counts as PPTP here.
  e.szDeviceName = request.vpnStrategy == kVsL2tpOnly ? L2tpDeviceName() : PptpDeviceName();
  e.dwDialMode = kRasedmDialAll;
  e.dwDialExtraPercent = 75;
  e.dwDialExtraSampleSeconds = 120;
  e.dwHangUpExtraPercent = 10;
  e.dwHangUpExtraSampleSeconds = 120;
  e.dwType = kRasetVpn;
  e.dwEncryptionType = kEtOptional;
  e.dwVpnStrategy = request.vpnStrategy;
  e.dwfOptions2 =
      kRaseo2SecureFileAndPrint | kRaseo2SecureClientForMsNet | kRaseo2DontNegotiateMultilink | kRaseo2Internet;
  if (request.reconnectIfDropped) e.dwfOptions2 |= kRaseo2ReconnectIfDropped;
  // The entry asks for the key only under L2TP-only. A key given with another strategy is still
  // stored by WriteVpnEntry, but this bit stays clear.
  if (request.vpnStrategy == kVsL2tpOnly && !request.preSharedKey.empty()) e.dwfOptions2 |= kRaseo2UsePreSharedKey;
  e.dwRedialCount = 3;
  e.dwRedialPause = 60;
  return e;
}

// The mask always names the password. Without savePassword, szPassword stays empty, so an empty
// password is what gets stored.
RasCredentials BuildCredentials(const VpnEntryRequest& request) {
  RasCredentials c;
  c.dwSize = kRasCredentialsSize;
  c.dwMask = kRascmUserName | kRascmPassword | kRascmDefaultCreds;
  c.szUserName = request.userName;
  if (request.savePassword) c.szPassword = request.password;
  return c;
}

// The key rides in szPassword, the mask holds only the key bit, and no user name is set.
RasCredentials BuildPreSharedKeyCredentials(const VpnEntryRequest& request) {
  RasCredentials c;
  c.dwSize = kRasCredentialsSize;
  c.dwMask = kRascmPreSharedKey;
  c.szPassword = request.preSharedKey;
  return c;
}

// The password is copied whatever savePassword says, so the dialler always has it.
TunnelPlan BuildTunnelPlan(const VpnEntryRequest& request) {
  TunnelPlan plan;
  plan.entryName = request.entryName;
  plan.server = request.serverAddress;
  plan.userName = request.userName;
  plan.password = request.password;
  plan.preSharedKey = request.preSharedKey;
  plan.strategy = request.vpnStrategy;
  plan.defaultRoute = request.routeAllTraffic;
  return plan;
}

// Nothing is touched until the check passes. The result of deleteEntry is ignored. A refusal of
// the properties returns false before any credentials are written. The results of setCredentials
// are not looked at, so true means only that the properties were accepted.
bool WriteVpnEntry(RasPhonebook& phonebook, const VpnEntryRequest& request) {
  if (const Status checked = CheckVpnEntryRequest(request); !checked) {
    log::warning("tunnel", "dial-up entry refused: " + checked.error().detail);
    return false;
  }
  const std::string& book = request.phonebookPath;
  phonebook.deleteEntry(book, request.entryName);  // a missing entry is the normal case
  if (const int rc = phonebook.setEntryProperties(book, request.entryName, BuildRasEntry(request)); rc != 0) {
    log::warning("tunnel", "the phonebook refused the entry's properties: code " + std::to_string(rc));
    return false;
  }
  phonebook.setCredentials(book, request.entryName, BuildCredentials(request));
  // The key is handed over as well: the L2TP/IPsec dial needs it to negotiate.
  if (!request.preSharedKey.empty())
    phonebook.setCredentials(book, request.entryName, BuildPreSharedKeyCredentials(request));
  return true;
}

}  // namespace lanshu::tunnel
