/*
 * Checks that picture bytes are recognised by their first bytes and decoded to a QImage for PNG,
 * BMP, JPEG, GIF, ICO, CUR and PCX. The samples are built at run time by the helpers in
 * picture_samples.h. The small writers below patch header fields in place, so a few bytes can
 * claim a huge picture. Empty, truncated, corrupted and oversized inputs must come back as a null
 * image. The decoder handed to the core must give a null handle for them.
 */
#include "games/ui/picture_from_bytes.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <cstdint>
#include <string>
#include <string_view>

#include "games/ui/pcx_image.h"
#include "picture_samples.h"

namespace lanshu::ui {
namespace {

using namespace testing;

// One input, the kind it must be recognised as, and what it must decode to. `what` is printed when
// an expectation fails.
struct Sample {
  const char* what;
  std::string bytes;
  PictureKind kind;
  QSize size;
  QColor colour;  // of the pixel at (0, 0)
};

std::vector<Sample> samples() {
  const QImage blue = solid(QColor(30, 90, 200));
  QImage twoColours = solid(QColor(200, 40, 40), 5, 3);  // odd width: padded PCX lines
  // A second colour in the last pixel of the last line, which the PCX test below reads back.
  twoColours.setPixel(4, 2, qRgb(10, 200, 10));
  // Encoded once, so the CUR sample is these same bytes with only the type and hot-spot fields
  // changed.
  const std::string ico = encode(solid(QColor(240, 160, 20)), "ico");
  return {
      {"png", encode(blue, "png"), PictureKind::Png, {16, 16}, QColor(30, 90, 200)},
      {"bmp", encode(solid(QColor(20, 180, 90)), "bmp"), PictureKind::Bmp, {16, 16}, QColor(20, 180, 90)},
      {"jpeg", encode(solid(QColor(250, 250, 250)), "jpeg"), PictureKind::Jpeg, {16, 16}, QColor(250, 250, 250)},
      {"gif", redGif(), PictureKind::Gif, {1, 1}, QColor(255, 0, 0)},
      {"ico", ico, PictureKind::Ico, {16, 16}, QColor(240, 160, 20)},
      {"cur", curFromIco(ico), PictureKind::Cur, {16, 16}, QColor(240, 160, 20)},
      {"pcx rgb", pcx(twoColours, false), PictureKind::Pcx, {5, 3}, QColor(200, 40, 40)},
      {"pcx palette", pcx(twoColours, true), PictureKind::Pcx, {5, 3}, QColor(200, 40, 40)},
  };
}

// Channels are compared within 6 because JPEG is lossy and the readers may convert pixel formats.
// For the PCX samples (0, 0) holds the first colour, not the green pixel.
TEST(PictureFromBytes, EveryKindIsRecognisedByItsFirstBytesAndDecoded) {
  for (const Sample& s : samples()) {
    ASSERT_FALSE(s.bytes.empty()) << s.what;
    EXPECT_EQ(RecognisePicture(s.bytes), s.kind) << s.what;
    const QImage image = PictureFromBytes(s.bytes);
    ASSERT_FALSE(image.isNull()) << s.what;
    EXPECT_EQ(image.size(), s.size) << s.what;
    const QColor c = image.pixelColor(0, 0);
    EXPECT_NEAR(c.red(), s.colour.red(), 6) << s.what;
    EXPECT_NEAR(c.green(), s.colour.green(), 6) << s.what;
    EXPECT_NEAR(c.blue(), s.colour.blue(), 6) << s.what;
  }
}

// With width 5, pcx() stores 6 bytes per plane per line, padded to an even count. So x = 4 is the
// last real pixel before the padding byte, and both the three-plane RGB and one-plane paletted
// layouts must keep it.
TEST(PictureFromBytes, PcxKeepsEveryPixelOfTheLine) {
  QImage image = solid(QColor(200, 40, 40), 5, 3);
  image.setPixel(4, 2, qRgb(10, 200, 10));
  for (bool paletted : {false, true}) {
    const QImage back = DecodePcx(pcx(image, paletted));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.pixel(4, 2), qRgb(10, 200, 10)) << paletted;
    EXPECT_EQ(back.pixel(3, 2), qRgb(200, 40, 40)) << paletted;
  }
}

TEST(PictureFromBytes, UnknownEmptyAndBrokenBytesGiveNoPicture) {
  const std::string png = encode(solid(Qt::blue), "png");
  std::string hugePcx = pcx(solid(Qt::red, 2, 2), false);
  putWord(hugePcx, 8, 60000);  // a header that claims 60001 pixels across
  std::string badVersion = pcx(solid(Qt::red, 2, 2), false);
  // Byte 1 is the version field, which pcx() sets to 5.
  badVersion[1] = 9;
  std::string noPalette = pcx(solid(Qt::red, 2, 2), true);
  // Removes the 0x0C marker and the 256 x 3 palette bytes that pcx() appends, 769 in all. The
  // run-length data is left whole.
  noPalette.resize(noPalette.size() - 769);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "<html>404</html>"},
      {"one byte of png", png.substr(0, 1)},
      {"png signature only", png.substr(0, 8)},
      {"png cut in half", png.substr(0, png.size() / 2)},
      {"pcx header only", std::string("\x0A\x05\x01\x08", 4) + std::string(124, '\0')},
      {"pcx with absurd size", hugePcx},
      {"pcx of an unknown version", badVersion},
      {"pcx without its palette", noPalette},
      {"bmp signature only", "BM"},
      {"gif signature only", "GIF89a"},
      {"ico header only", std::string("\x00\x00\x01\x00\x01\x00", 6)},
      {"jpeg signature only", "\xFF\xD8\xFF"},
  };
  for (const auto& c : cases) EXPECT_TRUE(PictureFromBytes(c.bytes).isNull()) << c.what;
}

// Reflected CRC-32 with polynomial 0xEDB88320, as PNG chunks use. The mask 0u - (crc & 1u) is all
// ones when the low bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores its integers. Four bytes from `at` must already exist
// in `b`.
void putBigEndian(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// A small PNG whose header claims width x height (with a valid header checksum).
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string b = encode(solid(Qt::blue, 3, 2), "png");
  // Bytes 16 and 20 are the IHDR width and height. The CRC at 29 covers the chunk type and its 13
  // data bytes (offsets 12 to 28), so the reader reaches the size check instead of rejecting the
  // chunk.
  putBigEndian(b, 16, width);
  putBigEndian(b, 20, height);
  putBigEndian(b, 29, crc32(std::string_view(b).substr(12, 17)));
  return b;
}

std::string pcxClaiming(int width, int height) {
  std::string b = pcx(solid(Qt::red, 2, 2), false);
  // PCX stores the last column and row index, so 4096 x 2049 is written as 4095 and 2048.
  putWord(b, 8, width - 1);
  putWord(b, 10, height - 1);
  return b;
}

std::string bmpClaiming(std::int32_t width, std::int32_t height) {
  std::string b = encode(solid(Qt::red, 2, 2), "bmp");
  // The BMP info header keeps width at offset 18 and height at 22 as little-endian 32-bit values.
  for (int i = 0; i < 4; ++i) {
    b[18 + static_cast<std::size_t>(i)] = static_cast<char>(width >> (8 * i));
    b[22 + static_cast<std::size_t>(i)] = static_cast<char>(height >> (8 * i));
  }
  return b;
}

std::string gifClaiming(int width, int height) {
  std::string b = redGif();
  putWord(b, 6, width);  // the logical screen
  putWord(b, 8, height);
  putWord(b, 18, width);  // the one image in it
  putWord(b, 20, height);
  return b;
}

// Every decoder refuses a picture over 16384 pixels a side or 8 Mi pixels in all from its header,
// before it allocates: a few bytes never cost a gigabyte. Pictures at the bound still decode.
TEST(PictureFromBytes, EveryDecoderRefusesAPictureOverTheBound) {
  // Complete pictures just over the bound (they decode without it), and small files whose header
  // claims a huge picture.
  const QImage tooWide = solid(Qt::green, 16385, 1);
  // 4096 x 2049 is 8,392,704 pixels, 4096 over 8 Mi (8,388,608), while each side stays within
  // 16384.
  const QImage tooMany = solid(Qt::green, 4096, 2049);
  const struct {
    const char* what;
    std::string bytes;
  } refused[] = {
      {"png 16385 x 1", encode(tooWide, "png")},
      {"png 4096 x 2049", encode(tooMany, "png")},
      {"pcx 16385 x 1", pcx(tooWide, true)},
      {"bmp 16385 x 1", encode(tooWide, "bmp")},
      {"jpeg 16385 x 1", encode(tooWide, "jpeg")},
      {"png claiming 16384 x 16384", pngClaiming(16384, 16384)},
      {"pcx claiming 4096 x 2049", pcxClaiming(4096, 2049)},
      {"bmp claiming 16384 x 16384", bmpClaiming(16384, 16384)},
      {"gif claiming 16384 x 16384", gifClaiming(16384, 16384)},
  };
  for (const auto& c : refused) EXPECT_TRUE(PictureFromBytes(c.bytes).isNull()) << c.what;

  // 16384 x 1 is exactly at the side bound and far under the total, so every format that can be
  // written must still decode it.
  const QImage wide = solid(Qt::green, 16384, 1);
  for (const auto& bytes : {encode(wide, "png"), pcx(wide, true), encode(wide, "bmp"), encode(wide, "jpeg")}) {
    // The recognised kind is printed as a number to show which format failed.
    EXPECT_EQ(PictureFromBytes(bytes).size(), QSize(16384, 1)) << static_cast<int>(RecognisePicture(bytes));
  }
}

TEST(PictureFromBytes, TruncatedOrCorruptedSamplesNeverCrash) {
  // Every sample cut at many lengths, and with bytes overwritten through its header and body:
  // the answer may be a picture or none, but the decoder must come back.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));  // the readers complain, rightly
  // Only reported, never asserted: the test passes as long as every call returns.
  int decoded = 0;
  for (const Sample& s : samples()) {
    // A step of 1 + size / 40 gives about 40 cuts per sample whatever its length, starting with
    // the empty prefix.
    for (std::size_t cut = 0; cut < s.bytes.size(); cut += 1 + s.bytes.size() / 40) {
      decoded += PictureFromBytes(std::string_view(s.bytes).substr(0, cut)).isNull() ? 0 : 1;
    }
    // About 30 positions per sample, each overwritten in turn with three byte values on a fresh
    // copy.
    for (std::size_t at = 0; at < s.bytes.size(); at += 1 + s.bytes.size() / 30) {
      for (char value : {'\x00', '\xFF', '\x7F'}) {
        std::string broken = s.bytes;
        broken[at] = value;
        decoded += PictureFromBytes(broken).isNull() ? 0 : 1;
      }
    }
  }
  SUCCEED() << decoded << " broken inputs still gave a picture";
}

TEST(PictureFromBytes, TheDecoderGivesCoreAHandleOrNothing) {
  // Yields a callable from bytes to a games::PicturePtr. imageOf turns a handle back into its
  // QImage, and a null handle into a null image.
  const auto decode = QtPictureDecoder();
  const games::PicturePtr picture = decode(encode(solid(Qt::green), "png"));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(imageOf(picture).size(), QSize(16, 16));
  EXPECT_EQ(decode("nothing"), nullptr);
  EXPECT_TRUE(imageOf(nullptr).isNull());
}

}  // namespace
}  // namespace lanshu::ui
