// WebClient::ReadBodyUtf8: bodies that a server sends in UTF-8, as the program's GBK text.
#include <cstdint>
#include <string_view>

#include "text/gbk.h"
#include "web/web_client.h"

namespace lanshu::web {
namespace {

// Overlong forms are refused: 0xC0 and 0xC1 leads are rejected here, 3-byte forms below 0x800
// below, and 4-byte forms outside 0x10000..0x10FFFF. Surrogates 0xD800..0xDFFF are refused as
// well.
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte is at i + extra, so it must be below s.size(). A sequence cut off
    // at the end fails here.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<std::uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string WebClient::ReadBodyUtf8(int pieceLimit) {
  const std::string body = ReadBody(pieceLimit);
  // An empty or malformed body gives an empty string. A partial conversion is never returned.
  if (body.empty() || !isValidUtf8(body)) return {};
  return text::utf8ToGbk(body);
}

}  // namespace lanshu::web
