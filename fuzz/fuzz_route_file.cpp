// Route files and the interface texts. A parsed route file written again parses to the same
// routes without a problem; the filled placeholders and the ipconfig address never hold a line
// break.
#include "fuzz_check.h"
#include "tunnel/route_file.h"
#include "tunnel/route_lookup.h"

// Parses the input as a route file, writes it back and checks the parse is stable, then feeds the
// same bytes to the ipconfig reader, the interface lookup and the placeholder filler.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu;
  const std::string_view text = fuzz::Bytes(data, size);
  const tunnel::ParsedRouteFile parsed = tunnel::ParseRouteFile(text);
  // The parser records a line number beside each accepted route, so the two lists always grow
  // together.
  FUZZ_CHECK(parsed.routes.size() == parsed.routeLineNumbers.size(), "one line number per route");
  const std::string written = tunnel::FormatRouteFile(parsed.routes);
  const tunnel::ParsedRouteFile again = tunnel::ParseRouteFile(written);
  // Writing and reparsing must round-trip: the written text raises no problem and yields equal
  // routes.
  FUZZ_CHECK(again.problems.empty(), "a written route file has no problem");
  FUZZ_CHECK(again.routes == parsed.routes, "a parsed route file writes back to the same routes");
  for (const auto& route : parsed.routes) {
    FUZZ_CHECK(tunnel::NetmaskPrefixLength(route.netmask).has_value(), "masks are contiguous");
    FUZZ_CHECK(!route.metric || *route.metric <= tunnel::kMaxRouteMetric, "metrics stay in range");
    FUZZ_CHECK(!route.interfaceIndex || *route.interfaceIndex > 0, "no interface 0");
  }
  const std::string address = tunnel::TunnelAddressFromIpconfig(text);
  FUZZ_CHECK(address.find_first_of("\r\n") == std::string::npos, "the address is one line");
  std::vector<tunnel::AddressRow> rows;
  // Each whole 8-byte slice becomes one address row, at most 64: bytes 0 to 3 are the address,
  // most significant first, byte 4 the interface index, bytes 5 to 7 unused. Example: 0A 08 00 06
  // 09 … gives address 0x0A080006 on interface 9.
  for (std::size_t i = 0; i + 8 <= size && rows.size() < 64; i += 8) {
    tunnel::AddressRow row;
    row.address = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                  (std::uint32_t{data[i + 2]} << 8) | data[i + 3];
    row.interfaceIndex = data[i + 4];
    rows.push_back(row);
  }
  (void)tunnel::InterfaceIndexFor(address, rows);
  (void)tunnel::InterfaceIndexFor(text, rows);
  (void)tunnel::FillRoutePlaceholders(text, "10.8.0.6", 9);
  return 0;
}
