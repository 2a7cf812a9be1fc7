#pragma once
// The two values a per-game route list needs filled in: the tunnel's own IPv4 address and the
// index of the interface that carries it. The address tables and command output come from the
// platform; the rules applied to them live here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lanshu::tunnel {

// One row of the machine's IPv4 address table.
struct AddressRow {
  std::uint32_t address = 0;  // host order
  std::uint32_t interfaceIndex = 0;
};

// The index of the first row (in the order given; the platform gives ascending addresses) whose
// first three dotted parts equal those of `address`; 0 when none does or when `address` has fewer
// than three dotted parts. Only the /24 is compared: a tunnel's peer-facing rows share it.
std::uint32_t InterfaceIndexFor(std::string_view address, const std::vector<AddressRow>& table);

// The dial-up adapter's address in `ipconfig /all` output (GBK): the value after the first
// "IPv4 地址 . . ." or "IP Address. . ." label that follows the first "PPP adapter" heading, up to
// the line end and before any "(" remark. Empty when there is no such section or label.
std::string TunnelAddressFromIpconfig(std::string_view ipconfigText);

// Every "IP" replaced by `address`, then every "IFZ" by `interfaceIndex` in decimal. The order
// matters only in principle: "IFZ" holds no "IP", and an address holds no "IFZ".
std::string FillRoutePlaceholders(std::string_view text, std::string_view address, std::uint32_t interfaceIndex);

}  // namespace lanshu::tunnel
