/*
 * Reads and writes route files, one route per line of nine blank-separated tokens. ParseRouteFile
 * splits the text into lines and hands each to parseLine, which checks the fixed words and parses
 * addresses and numbers with ParseDottedIpv4 and parseDecimal; FormatRouteLine and FormatRouteFile
 * write the same nine-token shape. Addresses and netmasks are 32-bit host-order values, and
 * netmasks must be contiguous.
 */
#include "tunnel/route_file.h"

namespace lanshu::tunnel {
namespace {

constexpr std::string_view kDefault = "default";

// Every single blank splits, so "a  b" gives "a", "" and "b", and a doubled blank changes the
// token count.
std::vector<std::string_view> splitBlanks(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = line.find(' ', start);
    tokens.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return tokens;
}

std::optional<std::uint32_t> parseDecimal(std::string_view text, std::uint32_t max) {
  // Ten digits at most keeps the 64-bit sum from overflowing; leading zeros are refused, so "0"
  // passes and "08" does not.
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Parses one line; on failure returns the reason.
std::optional<std::string> parseLine(std::string_view line, RouteLine& out) {
  const auto tokens = splitBlanks(line);
  // Tokens 2, 5 and 7, counting from 0, are fixed words; the others carry values.
  if (tokens.size() != 9) return "expected 9 tokens separated by one blank, found " + std::to_string(tokens.size());
  if (tokens[0] == "add") {
    out.action = RouteAction::Add;
  } else if (tokens[0] == "delete") {
    out.action = RouteAction::Delete;
  } else {
    return std::string("first token is neither \"add\" nor \"delete\"");
  }
  if (tokens[2] != "mask") return std::string("third token is not \"mask\"");
  if (tokens[5] != "METRIC") return std::string("sixth token is not \"METRIC\"");
  if (tokens[7] != "IF") return std::string("eighth token is not \"IF\"");

  const auto destination = ParseDottedIpv4(tokens[1]);
  if (!destination) return std::string("destination is not a dotted IPv4 address");
  const auto netmask = ParseDottedIpv4(tokens[3]);
  if (!netmask || !NetmaskPrefixLength(*netmask)) return std::string("netmask is not a contiguous dotted mask");
  if ((*destination & ~*netmask) != 0) return std::string("destination has bits outside the netmask");
  out.destination = *destination;
  out.netmask = *netmask;

  out.gateway.reset();
  if (tokens[4] != kDefault) {
    out.gateway = ParseDottedIpv4(tokens[4]);
    if (!out.gateway) return std::string("gateway is neither \"default\" nor a dotted IPv4 address");
  }
  out.metric.reset();
  if (tokens[6] != kDefault) {
    out.metric = parseDecimal(tokens[6], kMaxRouteMetric);
    if (!out.metric) return "metric is neither \"default\" nor a number 0.." + std::to_string(kMaxRouteMetric);
  }
  out.interfaceIndex.reset();
  if (tokens[8] != kDefault) {
    out.interfaceIndex = parseDecimal(tokens[8], 0x7FFFFFFFu);
    // Interface index 0 is refused, so the accepted range is 1 to 0x7FFFFFFF.
    if (!out.interfaceIndex || *out.interfaceIndex == 0) {
      return std::string("interface is neither \"default\" nor an interface index above 0");
    }
  }
  return std::nullopt;
}

}  // namespace

int RouteLine::prefixLength() const { return NetmaskPrefixLength(netmask).value_or(0); }

std::optional<std::uint32_t> ParseDottedIpv4(std::string_view text) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.size() > 3) return std::nullopt;
    const auto octet = parseDecimal(part, 255);
    if (!octet) return std::nullopt;
    value = (value << 8) | *octet;
    ++parts;
    if (dot == std::string_view::npos) break;
    // A dot after the fourth part, as in "1.2.3.4.5", is refused here; fewer than four parts fail
    // below.
    if (parts == 4) return std::nullopt;
    start = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  return value;
}

std::string FormatDottedIpv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<int> NetmaskPrefixLength(std::uint32_t netmask) {
  int length = 0;
  while (length < 32 && (netmask & (0x80000000u >> length)) != 0) ++length;
  if (netmask != PrefixNetmask(length)) return std::nullopt;
  return length;
}

std::uint32_t PrefixNetmask(int prefixLength) {
  // The two ends are handled apart because shifting 1u by 32 is undefined; 24 gives 0xFFFFFF00.
  if (prefixLength <= 0) return 0;
  if (prefixLength >= 32) return 0xFFFFFFFFu;
  return ~((1u << (32 - prefixLength)) - 1u);
}

ParsedRouteFile ParseRouteFile(std::string_view text) {
  ParsedRouteFile parsed;
  int lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    // Every line, blank ones included, is counted, so problem line numbers match the text;
    // routeLineNumbers runs parallel to routes.
    ++lineNumber;
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    // Dropping one CR accepts both CR LF and LF endings; a final line end adds no empty line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    RouteLine route;
    if (auto reason = parseLine(line, route)) {
      parsed.problems.push_back({lineNumber, std::move(*reason)});
    } else {
      parsed.routes.push_back(route);
      parsed.routeLineNumbers.push_back(lineNumber);
    }
  }
  return parsed;
}

std::string FormatRouteLine(const RouteLine& route) {
  std::string line = route.action == RouteAction::Add ? "add " : "delete ";
  line += FormatDottedIpv4(route.destination);
  line += " mask ";
  line += FormatDottedIpv4(route.netmask);
  line += ' ';
  // An unset gateway, metric or interface is written as "default", the word parseLine reads back
  // as unset.
  line += route.gateway ? FormatDottedIpv4(*route.gateway) : std::string(kDefault);
  line += " METRIC ";
  line += route.metric ? std::to_string(*route.metric) : std::string(kDefault);
  line += " IF ";
  line += route.interfaceIndex ? std::to_string(*route.interfaceIndex) : std::string(kDefault);
  return line;
}

// Lines are joined by CR LF with none after the last, which ParseRouteFile reads back line by
// line.
std::string FormatRouteFile(const std::vector<RouteLine>& routes) {
  std::string text;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += FormatRouteLine(routes[i]);
  }
  return text;
}

}  // namespace lanshu::tunnel
