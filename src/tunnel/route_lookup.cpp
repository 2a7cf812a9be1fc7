/*
 * Derives the two values a per-game route list is filled with, from the platform's address table
 * and ipconfig text, and substitutes them into the list. Three private helpers work on the text:
 * dottedPieces splits at dots, firstThree rebuilds the /24 prefix, and replaceAll does plain
 * substring replacement for the placeholders.
 */
#include "tunnel/route_lookup.h"

#include "text/gbk.h"
#include "tunnel/route_file.h"

namespace lanshu::tunnel {
namespace {

// Pieces between dots; a trailing empty piece is dropped, as the text splitter does.
std::vector<std::string_view> dottedPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return pieces;
}

std::string firstThree(const std::vector<std::string_view>& pieces) {
  return std::string(pieces[0]) + "." + std::string(pieces[1]) + "." + std::string(pieces[2]);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    // Searching resumes after the inserted text, so a replacement that itself contains `from` is
    // not replaced again.
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::uint32_t InterfaceIndexFor(std::string_view address, const std::vector<AddressRow>& table) {
  const auto pieces = dottedPieces(address);
  if (pieces.size() < 3) return 0;
  const std::string prefix = firstThree(pieces);
  for (const auto& row : table) {
    const std::string dotted = FormatDottedIpv4(row.address);
    if (firstThree(dottedPieces(dotted)) == prefix) return row.interfaceIndex;
  }
  return 0;
}

std::string TunnelAddressFromIpconfig(std::string_view ipconfigText) {
  const std::size_t section = ipconfigText.find("PPP adapter");
  if (section == std::string_view::npos) return {};
  const std::string chineseLabel = text::gbk("IPv4 地址 . . . . . . . . . . . . : ");
  const std::string_view englishLabel = "IP Address. . . . . . . . . . . . : ";
  // The Chinese label is tried first. The English one is looked for only when it is absent, and
  // both are searched from the PPP heading onward.
  std::size_t value = ipconfigText.find(chineseLabel, section);
  if (value != std::string_view::npos) {
    value += chineseLabel.size();
  } else {
    value = ipconfigText.find(englishLabel, section);
    if (value == std::string_view::npos) return {};
    value += englishLabel.size();
  }
  std::string_view rest = ipconfigText.substr(value);
  // Up to the line end; a lone CR or LF ends it too, so that the address never carries a line break
  // into the route list it fills.
  rest = rest.substr(0, rest.find_first_of("\r\n"));
  return std::string(rest.substr(0, rest.find('(')));
}

std::string FillRoutePlaceholders(std::string_view text, std::string_view address, std::uint32_t interfaceIndex) {
  const std::string withAddress = replaceAll(text, "IP", address);
  return replaceAll(withAddress, "IFZ", std::to_string(interfaceIndex));
}

}  // namespace lanshu::tunnel
