#pragma once
// The tunnel facility's own settings (the file tunnel.ini beside qmsoft.ini), written by the IPsec
// repair and read at each dial.

#include <functional>
#include <string>
#include <string_view>

namespace lanshu::tunnel {

struct TunnelSettings {
  // L2TP/IPsec also offers 3DES, SHA-1 and MODP-1024, for servers that know nothing newer.
  bool allowLegacyCiphers = false;
  // L2TP is dialled without IPsec: xl2tpd and pppd only, no IKE. The link is then protected by
  // nothing but what PPP itself provides.
  bool l2tpWithoutIpsec = false;
  bool operator==(const TunnelSettings&) const = default;
};

// Reads the file's text; unknown sections, keys and lines are ignored, a missing key keeps its
// default, so an empty or absent file gives the defaults.
TunnelSettings ParseTunnelSettings(const std::string& text);

// The facility's small settings files share one shape: "[section]" lines, "key = value" lines,
// ";" and "#" comments, blanks around names and values dropped. Calls `take` for each key of
// `section`, in order.
void ForEachSettingOf(const std::string& text, std::string_view section,
                      const std::function<void(const std::string& key, const std::string& value)>& take);
// `s` without blanks, tabs and carriage returns at either end.
std::string TrimmedSetting(const std::string& s);

// The whole file for these settings: the same settings always give the same bytes.
std::string TunnelSettingsText(const TunnelSettings& settings);

inline constexpr const char* kTunnelSettingsFileName = "tunnel.ini";

}  // namespace lanshu::tunnel
