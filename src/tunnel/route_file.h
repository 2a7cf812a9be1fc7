#pragma once
// The route-file format of the static route action: text in the program's code page, one route
// a line, lines separated by CR LF, nine tokens separated by one blank:
//
//   add|delete DEST mask NETMASK GATEWAY|default METRIC N|default IF INDEX|default
//
// The parser is strict: a line that is not exactly such a route is skipped and reported with its
// line number, so nothing that is not a well-formed route ever reaches the route programming.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanshu::tunnel {

enum class RouteAction { Add, Delete };

// Addresses are host-order IPv4 values (1.2.3.4 is 0x01020304). An empty optional stands for the
// token "default": the machine's current default gateway, metric or interface.
struct RouteLine {
  RouteAction action = RouteAction::Add;
  std::uint32_t destination = 0;
  std::uint32_t netmask = 0;
  std::optional<std::uint32_t> gateway;
  std::optional<std::uint32_t> metric;
  std::optional<std::uint32_t> interfaceIndex;

  int prefixLength() const;  // netmask as a prefix length (the parser only accepts contiguous masks)
  bool operator==(const RouteLine&) const = default;
};

struct RouteFileProblem {
  int lineNumber = 0;  // 1-based
  std::string reason;  // English, for the log; never echoes more than the offending token
};

struct ParsedRouteFile {
  std::vector<RouteLine> routes;           // valid lines, in file order
  std::vector<int> routeLineNumbers;       // the 1-based line number of each entry of routes
  std::vector<RouteFileProblem> problems;  // skipped lines
};

// Highest metric the format accepts (the route action's own limit).
inline constexpr std::uint32_t kMaxRouteMetric = 9999;

// Lines are split at LF with an optional CR before it; empty lines (and a last line left empty
// by a final CR LF) are ignored without a problem.
ParsedRouteFile ParseRouteFile(std::string_view text);

// One line, without a line break.
std::string FormatRouteLine(const RouteLine& route);
// Lines joined by CR LF, none after the last one.
std::string FormatRouteFile(const std::vector<RouteLine>& routes);

// Strict dotted IPv4: four decimal parts 0..255, one to three digits, no sign, no leading zero
// ("010" would be octal to some readers). Host-order value.
std::optional<std::uint32_t> ParseDottedIpv4(std::string_view text);
std::string FormatDottedIpv4(std::uint32_t address);
// A netmask of 0..32 leading one bits as its prefix length, else nothing.
std::optional<int> NetmaskPrefixLength(std::uint32_t netmask);
std::uint32_t PrefixNetmask(int prefixLength);

}  // namespace lanshu::tunnel
