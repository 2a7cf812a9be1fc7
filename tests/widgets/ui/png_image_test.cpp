/*
 * Checks DecodePng against pictures that libpng itself writes in each colour type, and against
 * damaged or cut-off bytes. encode builds every test picture in memory, so the expected pixels
 * follow from how it fills the rows. Each decoding case compares two pixels of the second row, and
 * every broken input is derived from one good RGB picture.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "widgets/png_image.h"

namespace lanshu::ui {
namespace {

// Writes a 3 x 2 picture with libpng in the given colour type, bit depth and interlace.
std::string encode(int colorType, int bitDepth, bool interlaced, bool withTrns = false) {
  // The encoded bytes collect here: the write callback below finds this string through libpng's io
  // pointer.
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  const int w = 3, h = 2;
  png_set_IHDR(png, info, w, h, bitDepth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
  // A tRNS chunk with one entry gives palette index 0 an alpha of 0, so every red pixel of a
  // palette picture becomes fully transparent.
  png_byte trnsAlpha[1] = {0};
  if (withTrns) png_set_tRNS(png, info, trnsAlpha, 1, nullptr);
  png_write_info(png, info);
  // Samples per pixel for the colour type; palette and plain grey both use one.
  const int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : colorType == PNG_COLOR_TYPE_RGB ? 3
                       : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  const int bytesPerSample = bitDepth == 16 ? 2 : 1;
  // Lets png_write_image take whole rows and make the Adam7 passes itself.
  if (interlaced) png_set_interlace_handling(png);
  std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(static_cast<size_t>(w * channels * bytesPerSample), 0));
  for (int y = 0; y < h; ++y) {
    auto& row = rows[static_cast<size_t>(y)];
    // Pixel 0 of each row: red (or palette 0); the rest: blue-ish / palette 1.
    for (int x = 0; x < w; ++x) {
      png_byte* px = &row[static_cast<size_t>(x * channels * bytesPerSample)];
      if (colorType == PNG_COLOR_TYPE_PALETTE) {
        px[0] = x == 0 ? 0 : 1;
      } else if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGBA) {
        // For 16-bit samples both bytes get the same value, so 255 becomes 0xFFFF and 0 stays 0;
        // brought back to 8 bits they read 255 and 0 again.
        for (int b = 0; b < bytesPerSample; ++b) {
          px[0 * bytesPerSample + b] = x == 0 ? 255 : 0;
          px[1 * bytesPerSample + b] = 0;
          px[2 * bytesPerSample + b] = x == 0 ? 0 : 255;
          // Only the third pixel of each RGBA row is transparent, which the check after the loop
          // reads at (2, 0).
          if (channels == 4) px[3 * bytesPerSample + b] = x == 2 ? 0 : 255;
        }
      } else {
        // In grey pictures the first pixel is white and the rest are black; grey+alpha adds an
        // opaque alpha byte after the sample.
        for (int b = 0; b < bytesPerSample; ++b) px[b] = x == 0 ? 255 : 0;
        if (channels == 2) px[bytesPerSample] = 255;
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(DecodePng, DecodesEveryColourType) {
  const struct {
    const char* name;
    int colorType, bitDepth;
    bool interlaced, trns;
    QRgb first, second;
  } cases[] = {
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false, qRgb(255, 0, 0), qRgb(0, 0, 255)},
      {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false, qRgb(255, 0, 0), qRgb(0, 0, 255)},
      {"rgba8 interlaced", PNG_COLOR_TYPE_RGBA, 8, true, false, qRgb(255, 0, 0), qRgb(0, 0, 255)},
      {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, false, qRgb(255, 0, 0), qRgb(0, 0, 255)},
      {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true, qRgba(0, 0, 0, 0), qRgb(0, 0, 255)},
      {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false, qRgb(255, 255, 255), qRgb(0, 0, 0)},
      {"gray+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, qRgb(255, 255, 255), qRgb(0, 0, 0)},
  };
  for (const auto& c : cases) {
    const QImage image = DecodePng(encode(c.colorType, c.bitDepth, c.interlaced, c.trns));
    ASSERT_FALSE(image.isNull()) << c.name;
    EXPECT_EQ(image.size(), QSize(3, 2)) << c.name;
    // Both rows are written alike, so row 1 holds the same colours as row 0.
    EXPECT_EQ(image.pixel(0, 1), c.first) << c.name;
    EXPECT_EQ(image.pixel(1, 1), c.second) << c.name;
  }
  // The transparent pixel of the RGBA picture stays transparent.
  EXPECT_EQ(qAlpha(DecodePng(encode(PNG_COLOR_TYPE_RGBA, 8, false)).pixel(2, 0)), 0);
}

TEST(DecodePng, GivesNoPictureForBrokenInput) {
  const std::string good = encode(PNG_COLOR_TYPE_RGB, 8, false);
  std::string badCrc = good;
  // After the 8-byte signature, the chunk length, the chunk type and the 4-byte width, byte 20 is
  // the first byte of the height, so the stored CRC no longer fits.
  badCrc[20] = static_cast<char>(badCrc[20] ^ 0x55);  // inside IHDR: CRC mismatch
  std::string hugeHeader = good;
  hugeHeader[16] = 0x7F;  // width 2^31-ish
  // The cut inputs keep only the signature, end 7 bytes past the 33 bytes of signature and IHDR,
  // or lose the 12-byte end chunk and two bytes before it.
  const std::string inputs[] = {
      "",
      "not a png",
      good.substr(0, 8),
      good.substr(0, 40),
      good.substr(0, good.size() - 14),
      badCrc,
      hugeHeader,
      std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'),
  };
  for (const auto& bytes : inputs) EXPECT_TRUE(DecodePng(bytes).isNull()) << bytes.size();
}

}  // namespace
}  // namespace lanshu::ui
