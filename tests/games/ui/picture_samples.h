#pragma once
// Small pictures of every recognised kind, made in the test: Qt's writers where Qt has one, a
// hand-made GIF, a CUR made from an ICO, and PCX files from a small encoder.

#include <QBuffer>
#include <QImage>
#include <string>

namespace lanshu::ui::testing {

inline std::string encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

inline QImage solid(QColor colour, int w = 16, int h = 16) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// A 1 x 1 GIF whose one pixel is red.
inline std::string redGif() {
  return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                     ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                     35);
}

// An ICO turned into a CUR: type 2, hot spot (0, 0) where the ICO keeps planes and bit count.
inline std::string curFromIco(std::string ico) {
  ico[2] = 2;
  ico[10] = ico[11] = ico[12] = ico[13] = 0;
  return ico;
}

inline void putWord(std::string& b, std::size_t at, int v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Run-length encodes one line the way PCX writers do.
inline void pcxRun(std::string& out, const std::string& line) {
  for (std::size_t i = 0; i < line.size();) {
    std::size_t run = 1;
    while (i + run < line.size() && line[i + run] == line[i] && run < 63) ++run;
    const auto v = static_cast<unsigned char>(line[i]);
    if (run > 1 || (v & 0xC0) == 0xC0) out += static_cast<char>(0xC0 | run);
    out += line[i];
    i += run;
  }
}

// A PCX of `image`: 8 bits with 3 planes (RGB), or 8 bits with one plane and a palette of the
// image's colours (at most 256).
inline std::string pcx(const QImage& image, bool paletted) {
  std::string b(128, '\0');
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  putWord(b, 8, image.width() - 1);
  putWord(b, 10, image.height() - 1);
  b[65] = static_cast<char>(paletted ? 1 : 3);
  const int bpl = image.width() + (image.width() % 2);
  putWord(b, 66, bpl);
  std::vector<QRgb> palette;
  for (int y = 0; y < image.height(); ++y) {
    std::string planes[3];
    for (auto& p : planes) p.assign(static_cast<std::size_t>(bpl), '\0');
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (paletted) {
        auto it = std::find(palette.begin(), palette.end(), c);
        if (it == palette.end()) it = palette.insert(palette.end(), c);
        planes[0][static_cast<std::size_t>(x)] = static_cast<char>(it - palette.begin());
      } else {
        planes[0][static_cast<std::size_t>(x)] = static_cast<char>(qRed(c));
        planes[1][static_cast<std::size_t>(x)] = static_cast<char>(qGreen(c));
        planes[2][static_cast<std::size_t>(x)] = static_cast<char>(qBlue(c));
      }
    }
    std::string line = planes[0];
    if (!paletted) line += planes[1] + planes[2];
    pcxRun(b, line);
  }
  if (paletted) {
    b += '\x0C';
    for (int i = 0; i < 256; ++i) {
      const QRgb c = i < static_cast<int>(palette.size()) ? palette[static_cast<std::size_t>(i)] : 0;
      b += static_cast<char>(qRed(c));
      b += static_cast<char>(qGreen(c));
      b += static_cast<char>(qBlue(c));
    }
  }
  return b;
}

}  // namespace lanshu::ui::testing
