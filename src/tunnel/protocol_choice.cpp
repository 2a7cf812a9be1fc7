/*
 * Keeps, per entry name, which default-strategy protocol connected last: parses and writes the
 * [worked] section of the choice file and orders the next dial's protocols from it.
 */
#include "tunnel/protocol_choice.h"

#include "tunnel/tunnel_settings.h"

namespace lanshu::tunnel {
namespace {

constexpr const char* kSection = "worked";

bool writableName(const std::string& name) {
  // A name that trimming would change, such as " a", could not be read back as written, so it is
  // left out.
  if (name.empty() || name != TrimmedSetting(name)) return false;
  if (name.front() == '[' || name.front() == ';' || name.front() == '#') return false;
  return name.find_first_of("=\r\n") == std::string::npos;
}

}  // namespace

std::array<AutoProtocol, 2> AutoProtocolOrder(const ProtocolChoices& choices, const std::string& entryName) {
  const auto it = choices.worked.find(entryName);
  // Only a recorded L2TP/IPsec swaps the order; an unknown name or a recorded PPTP gives PPTP
  // first.
  if (it != choices.worked.end() && it->second == AutoProtocol::L2tpIpsec)
    return {AutoProtocol::L2tpIpsec, AutoProtocol::Pptp};
  return {AutoProtocol::Pptp, AutoProtocol::L2tpIpsec};
}

const char* AutoProtocolName(AutoProtocol protocol) { return protocol == AutoProtocol::Pptp ? "PPTP" : "L2TP/IPsec"; }

ProtocolChoices ParseProtocolChoices(const std::string& text) {
  ProtocolChoices choices;
  ForEachSettingOf(text, kSection, [&choices](const std::string& name, const std::string& value) {
    // Values other than "pptp" and "l2tp" are ignored; a later call for the same name overwrites
    // an earlier one.
    if (name.empty()) return;
    if (value == "pptp") choices.worked[name] = AutoProtocol::Pptp;
    if (value == "l2tp") choices.worked[name] = AutoProtocol::L2tpIpsec;
  });
  return choices;
}

std::string ProtocolChoicesText(const ProtocolChoices& choices) {
  std::string text =
      "; lanshu: the protocol that last connected each entry dialled with the default strategy (0);\n"
      "; it is tried first the next time. Deleting this file makes PPTP first again.\n"
      "[worked]\n";
  // The map walks names in sorted order, so the bytes depend only on the choices.
  for (const auto& [name, protocol] : choices.worked) {
    if (!writableName(name)) continue;
    text += name + "=" + (protocol == AutoProtocol::Pptp ? "pptp" : "l2tp") + "\n";
  }
  return text;
}

}  // namespace lanshu::tunnel
