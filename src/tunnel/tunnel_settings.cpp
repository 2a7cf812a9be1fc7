/*
 * Reads and writes the tunnel facility's INI-style settings. ForEachSettingOf walks the lines,
 * tracks the current section and hands each trimmed key/value pair of one section to a callback,
 * which ParseTunnelSettings uses for the [l2tp] keys. TunnelSettingsText writes those keys back so
 * that its text parses to the settings it came from.
 */
#include "tunnel/tunnel_settings.h"

#include <sstream>

namespace lanshu::tunnel {
namespace {

// A value other than the six listed keeps `fallback`, so "on" or a typo leaves the setting as it
// was.
bool flag(const std::string& value, bool fallback) {
  if (value == "1" || value == "yes" || value == "true") return true;
  if (value == "0" || value == "no" || value == "false") return false;
  return fallback;
}

}  // namespace

std::string TrimmedSetting(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

void ForEachSettingOf(const std::string& text, std::string_view section,
                      const std::function<void(const std::string& key, const std::string& value)>& take) {
  std::istringstream in(text);
  std::string current;
  // Keys before any section header have an empty section and are taken only when `section` is
  // empty. The CR of a CR LF line is removed by the trimming.
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = TrimmedSetting(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = TrimmedSetting(line.substr(1, line.size() - 2));
      continue;
    }
    const auto eq = line.find('=');
    if (current != section || eq == std::string::npos) continue;
    take(TrimmedSetting(line.substr(0, eq)), TrimmedSetting(line.substr(eq + 1)));
  }
}

TunnelSettings ParseTunnelSettings(const std::string& text) {
  TunnelSettings s;
  ForEachSettingOf(text, "l2tp", [&s](const std::string& key, const std::string& value) {
    if (key == "legacyciphers") s.allowLegacyCiphers = flag(value, s.allowLegacyCiphers);
    // The setting is stored inverted: ipsec=0 sets l2tpWithoutIpsec and ipsec=1 clears it. Because
    // each call starts from the current value, the last of repeated keys wins.
    if (key == "ipsec") s.l2tpWithoutIpsec = !flag(value, !s.l2tpWithoutIpsec);
  });
  return s;
}

std::string TunnelSettingsText(const TunnelSettings& s) {
  return std::string(
             "; lanshu tunnel settings, written by the IPsec repair and read at each dial.\n"
             "; legacyciphers=1  L2TP/IPsec also offers 3DES, SHA-1 and MODP-1024\n"
             "; ipsec=0          L2TP is dialled without IPsec (unencrypted apart from what PPP provides)\n"
             "[l2tp]\n") +
         "legacyciphers=" + (s.allowLegacyCiphers ? "1" : "0") + "\n" + "ipsec=" + (s.l2tpWithoutIpsec ? "0" : "1") +
         "\n";
}

}  // namespace lanshu::tunnel
