/*
 * Decodes PCX bytes into an ARGB32 QImage. DecodePcx checks the header and takes the palette from
 * the header or from the end of the file. It then expands each scanline's run-length data into a
 * buffer that holds every plane of that line one after another, and turns the buffer into pixels.
 * Any failed check, including data that runs out, gives a null image.
 */
#include "games/ui/pcx_image.h"

#include <cstdint>
#include <vector>

#include "widgets/png_image.h"

namespace lanshu::ui {
namespace {

constexpr std::size_t kHeaderSize = 128;

std::uint8_t byteAt(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }
// Little-endian 16-bit field: the bytes 0x3F, 0x01 give 319.
int word(std::string_view b, std::size_t i) { return byteAt(b, i) | (byteAt(b, i + 1) << 8); }

// Expands the run-length data into `out` (exactly out.size() bytes); false when it runs short.
bool expand(std::string_view data, std::size_t& pos, std::vector<std::uint8_t>& out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    if (pos >= data.size()) return false;
    std::uint8_t value = byteAt(data, pos++);
    std::size_t run = 1;
    // A byte with both top bits set is a count: 0xC3 followed by 0x55 writes three 0x55 bytes. Any
    // other byte is one literal byte. A run longer than what is left of the line is cut at the
    // line's end.
    if ((value & 0xC0) == 0xC0) {
      run = value & 0x3F;
      if (pos >= data.size()) return false;
      value = byteAt(data, pos++);
    }
    for (; run > 0 && filled < out.size(); --run) out[filled++] = value;
  }
  return true;
}

}  // namespace

QImage DecodePcx(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || byteAt(bytes, 0) != 0x0A || byteAt(bytes, 2) != 1) return {};
  const int bitsPerPixel = byteAt(bytes, 3);
  // The header stores inclusive bounds: xmin 0 and xmax 31 give a width of 32.
  const int width = word(bytes, 8) - word(bytes, 4) + 1;
  const int height = word(bytes, 10) - word(bytes, 6) + 1;
  const int planes = byteAt(bytes, 65);
  const int bytesPerLine = word(bytes, 66);
  // Icons are small; a bigger header is a broken or hostile file.
  if (!PictureSizeAllowed(width, height)) return {};
  const bool mono = bitsPerPixel == 1 && (planes == 1 || planes == 4);
  const bool eight = bitsPerPixel == 8 && (planes == 1 || planes == 3 || planes == 4);
  if (!mono && !eight) return {};
  // Each plane line must hold the whole row: 10 pixels at 1 bit need at least (10 + 7) / 8 = 2
  // bytes.
  if (bytesPerLine < (width * bitsPerPixel + 7) / 8) return {};

  // The 256-colour palette follows the image data: byte 12, then 768 bytes.
  std::vector<QRgb> palette(256, qRgb(0, 0, 0));
  if (eight && planes == 1) {
    if (bytes.size() < kHeaderSize + 769 || byteAt(bytes, bytes.size() - 769) != 0x0C) return {};
    const std::size_t p = bytes.size() - 768;
    for (int i = 0; i < 256; ++i) {
      palette[static_cast<std::size_t>(i)] =
          qRgb(byteAt(bytes, p + 3 * i), byteAt(bytes, p + 3 * i + 1), byteAt(bytes, p + 3 * i + 2));
    }
  } else if (mono) {
    for (int i = 0; i < 16; ++i) {
      palette[static_cast<std::size_t>(i)] =
          qRgb(byteAt(bytes, 16 + 3 * i), byteAt(bytes, 17 + 3 * i), byteAt(bytes, 18 + 3 * i));
    }
    // With one plane only the indices 0 and 1 occur, and they are set to black and white instead
    // of being taken from the header.
    if (planes == 1) {
      palette[0] = qRgb(0, 0, 0);
      palette[1] = qRgb(255, 255, 255);
    }
  }

  QImage image(width, height, QImage::Format_ARGB32);
  if (image.isNull()) return {};
  std::vector<std::uint8_t> line(static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(planes));
  std::size_t pos = kHeaderSize;
  const auto bpl = static_cast<std::size_t>(bytesPerLine);
  for (int y = 0; y < height; ++y) {
    if (!expand(bytes, pos, line)) return {};
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      if (eight && planes == 1) {
        out[x] = palette[line[ux]];
      } else if (eight) {
        const int alpha = planes == 4 ? line[3 * bpl + ux] : 255;
        out[x] = qRgba(line[ux], line[bpl + ux], line[2 * bpl + ux], alpha);
      } else {
        int index = 0;
        for (int plane = 0; plane < planes; ++plane) {
          // Bits are read most significant first, and plane n supplies bit n of the index: x = 9
          // reads bit 6 of byte 1 of each plane.
          const int bit = (line[static_cast<std::size_t>(plane) * bpl + ux / 8] >> (7 - x % 8)) & 1;
          index |= bit << plane;
        }
        out[x] = palette[static_cast<std::size_t>(index)];
      }
    }
  }
  return image;
}

}  // namespace lanshu::ui
