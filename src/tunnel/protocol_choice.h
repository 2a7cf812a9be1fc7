#pragma once
// Strategy 0 is the remote-access service's default: PPTP first and, when that dial fails,
// L2TP/IPsec for the same entry; the protocol that connected is tried first the next time for that
// entry. The facility keeps that protocol per entry name in a small file of the config folder.

#include <array>
#include <map>
#include <string>

namespace lanshu::tunnel {

enum class AutoProtocol { Pptp, L2tpIpsec };

// The protocol that last connected each entry dialled with strategy 0, by entry name.
struct ProtocolChoices {
  std::map<std::string, AutoProtocol> worked;
  bool operator==(const ProtocolChoices&) const = default;
};

// The order in which a strategy-0 dial of the entry tries the protocols: the one that connected
// last time first, else PPTP first.
std::array<AutoProtocol, 2> AutoProtocolOrder(const ProtocolChoices& choices, const std::string& entryName);

// Words for the log: "PPTP", "L2TP/IPsec".
const char* AutoProtocolName(AutoProtocol protocol);

// Reads the file's text; unknown sections, keys, values and lines are ignored, so an empty or
// absent file remembers nothing.
ProtocolChoices ParseProtocolChoices(const std::string& text);

// The whole file: the same choices always give the same bytes. Names that the file's syntax
// cannot carry (empty, with '=', a line end, or starting like a section or comment) are left out.
std::string ProtocolChoicesText(const ProtocolChoices& choices);

inline constexpr const char* kProtocolChoicesFileName = "tunnel-choice.ini";

}  // namespace lanshu::tunnel
