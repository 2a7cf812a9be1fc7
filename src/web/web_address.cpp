#include "web/web_address.h"

#include <cctype>
#include <string_view>

namespace lanshu::web {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text side is lowered, so the prefixes passed in must be lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool safeByte(unsigned char c) {
  // This refuses space, all control bytes, DEL and every non-ASCII byte, so a GBK address fails.
  if (c <= 0x20 || c >= 0x7f) return false;
  return c != '"' && c != '\'' && c != '`' && c != '\\' && c != '<' && c != '>';
}

}  // namespace

bool IsWebAddress(const std::string& address) {
  std::size_t hostStart = 0;
  if (startsWithNoCase(address, "http://")) {
    hostStart = 7;
  } else if (startsWithNoCase(address, "https://")) {
    hostStart = 8;
  } else {
    return false;
  }
  for (const char c : address) {
    if (!safeByte(static_cast<unsigned char>(c))) return false;
  }
  const std::size_t hostEnd = address.find_first_of("/?#", hostStart);
  const std::string_view host = std::string_view(address).substr(hostStart, hostEnd - hostStart);
  return !host.empty() && host.front() != '@' && host.front() != ':';
}

}  // namespace lanshu::web
