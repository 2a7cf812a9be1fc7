/*
 * Converts settings text between UTF-16LE and UTF-8. Decoding joins surrogate pairs into code
 * points and passes a lone surrogate through as its three-byte UTF-8 form. Encoding reads UTF-8
 * code points back and accepts surrogate code points, so a lone surrogate returns as the same
 * 16-bit unit.
 */
#include "config/ini_utf16.h"

#include <cstdint>

namespace lanshu::config {
namespace {

// Shortest UTF-8 form: U+4E2D becomes E4 B8 AD, and a lone unit 0xD800 becomes ED A0 80.
void putUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Little-endian: the low byte is written first.
void putUnit(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

void putUtf16(std::string& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    // Example: U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF
    // = 0x200 gives DE00.
    cp -= 0x10000;
    putUnit(out, 0xD800 | (cp >> 10));
    putUnit(out, 0xDC00 | (cp & 0x3FF));
  } else {
    putUnit(out, cp);
  }
}

// The code point of the UTF-8 sequence at `i` (advanced past it); U+FFFD for a byte that starts
// no valid sequence (advanced by one).
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int length = 0;
  std::uint32_t cp = 0, minimum = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // For a sequence cut short at the end, only the lead byte becomes U+FFFD; the bytes after it are
  // read again.
  if (i + length > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 gives 0, below 0x80) and values above U+10FFFF; surrogate values
  // such as ED A0 80 pass, which is what lets lone surrogates round-trip.
  if (cp < minimum || cp > 0x10FFFF) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

}  // namespace

bool IsUtf16LeText(std::string_view text) {
  return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE;
}

std::string Utf16LeToUtf8(std::string_view text) {
  if (IsUtf16LeText(text)) text.remove_prefix(2);
  std::string out;
  out.reserve(text.size());
  auto unitAt = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8);
  };
  // Stops while fewer than two bytes remain, so an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    std::uint32_t unit = unitAt(i);
    // A high surrogate with no following unit, or followed by a unit that is not a low surrogate,
    // is written alone, and the next unit is handled on its own.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < text.size()) {
      const std::uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    putUtf8(out, unit);
  }
  return out;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out("\xFF\xFE");
  out.reserve(2 + utf8.size() * 2);
  for (std::size_t i = 0; i < utf8.size();) putUtf16(out, nextCodePoint(utf8, i));
  return out;
}

}  // namespace lanshu::config
