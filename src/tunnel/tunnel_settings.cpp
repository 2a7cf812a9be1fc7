#include "tunnel/tunnel_settings.h"

#include <sstream>

namespace lanshu::tunnel {
namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool flag(const std::string& value, bool fallback) {
  if (value == "1" || value == "yes" || value == "true") return true;
  if (value == "0" || value == "no" || value == "false") return false;
  return fallback;
}

}  // namespace

TunnelSettings ParseTunnelSettings(const std::string& text) {
  TunnelSettings s;
  std::istringstream in(text);
  std::string section;
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trimmed(line.substr(1, line.size() - 2));
      continue;
    }
    const auto eq = line.find('=');
    if (section != "l2tp" || eq == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, eq));
    const std::string value = trimmed(line.substr(eq + 1));
    if (key == "legacyciphers") s.allowLegacyCiphers = flag(value, s.allowLegacyCiphers);
    if (key == "ipsec") s.l2tpWithoutIpsec = !flag(value, !s.l2tpWithoutIpsec);
  }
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
