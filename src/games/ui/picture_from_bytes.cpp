/*
 * Turns raw picture bytes into QImages by recognising the format from its leading bytes. PNG and
 * PCX go to their own decoders, and the other formats to Qt's reader fixed to the recognised
 * format, each under the picture-size limit. QtPictureDecoder wraps the result as a QtPicture for
 * the games catalogue and shrinks large pictures to kMaxIconSide. QtPicture keeps one scaled copy
 * for repeated drawing at the same size.
 */
#include "games/ui/picture_from_bytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <memory>

#include "games/ui/pcx_image.h"
#include "widgets/png_image.h"

namespace lanshu::ui {
namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

QImage readWithQt(std::string_view bytes, const char* format) {
  // fromRawData does not copy, so `bytes` must stay alive until the reader is done, which it is by
  // the end of this function.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  // The size the header declares is checked before any pixel is allocated; the allocation limit
  // holds for readers that cannot tell their size in advance.
  const QSize declared = reader.size();
  if (declared.isValid() && !PictureSizeAllowed(declared.width(), declared.height())) return {};
  static const bool limited = [] {  // process-wide in Qt: set once, from whichever thread is first
    // The limit is given in megabytes, as Qt takes it: kMaxPicturePixels at four bytes per pixel.
    QImageReader::setAllocationLimit(static_cast<int>(kMaxPicturePixels * 4 / (1024 * 1024)));
    return true;
  }();
  (void)limited;
  QImage image = reader.read();
  // A reader that could not tell its size beforehand is still held to the limit once the picture
  // is decoded.
  if (!image.isNull() && !PictureSizeAllowed(image.width(), image.height())) return {};
  return image;
}

}  // namespace

PictureKind RecognisePicture(std::string_view b) {
  using namespace std::string_view_literals;
  if (startsWith(b, "\x89PNG\r\n\x1a\n"sv)) return PictureKind::Png;
  if (startsWith(b, "\xFF\xD8\xFF"sv)) return PictureKind::Jpeg;
  if (startsWith(b, "GIF87a"sv) || startsWith(b, "GIF89a"sv)) return PictureKind::Gif;
  if (startsWith(b, "BM"sv)) return PictureKind::Bmp;
  if (startsWith(b, "\x00\x00\x01\x00"sv)) return PictureKind::Ico;
  if (startsWith(b, "\x00\x00\x02\x00"sv)) return PictureKind::Cur;
  // PCX: maker 10, a known version (0, 2, 3, 4, 5) and run-length encoding 1.
  if (b.size() >= 3 && b[0] == 0x0A && (b[1] == 0 || (b[1] >= 2 && b[1] <= 5)) && b[2] == 1) return PictureKind::Pcx;
  return PictureKind::None;
}

QImage PictureFromBytes(std::string_view bytes) {
  switch (RecognisePicture(bytes)) {
    case PictureKind::None: return {};
    case PictureKind::Png: return DecodePng(bytes);
    case PictureKind::Pcx: return DecodePcx(bytes);
    case PictureKind::Jpeg: return readWithQt(bytes, "jpeg");
    case PictureKind::Gif: return readWithQt(bytes, "gif");
    case PictureKind::Bmp: return readWithQt(bytes, "bmp");
    case PictureKind::Ico: return readWithQt(bytes, "ico");
    case PictureKind::Cur: return readWithQt(bytes, "cur");
  }
  return {};
}

games::PictureDecoder QtPictureDecoder() {
  return [](std::string_view bytes) -> games::PicturePtr {
    QImage image = PictureFromBytes(bytes);
    if (image.isNull()) return nullptr;
    // Only pictures over the limit are scaled, and their proportions are kept: a picture twice as
    // wide as it is high ends up kMaxIconSide wide and half that high.
    if (image.width() > kMaxIconSide || image.height() > kMaxIconSide) {
      image = image.scaled(kMaxIconSide, kMaxIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return std::make_shared<QtPicture>(std::move(image));
  };
}

const QImage& QtPicture::scaledTo(QSize size) const {
  if (m_image.size() == size) return m_image;
  // One scaled copy is cached: drawing at the same size again reuses it, and a new size replaces
  // it.
  if (m_scaled.size() != size) {
    m_scaled = m_image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return m_scaled;
}

std::string QtPicture::encodedBytes() const {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // If the PNG encoding fails, the result is an empty string.
  if (!m_image.save(&buffer, "PNG")) return {};
  return data.toStdString();
}

QImage imageOf(const games::PicturePtr& picture) {
  const auto* qt = dynamic_cast<const QtPicture*>(picture.get());
  return qt ? qt->image() : QImage();
}

}  // namespace lanshu::ui
