#pragma once
// Pictures from downloaded bytes (game icons), recognised by their first bytes: JPEG, BMP, ICO,
// CUR, GIF, PCX and PNG. PNG goes through libpng (DecodePng), PCX through our own decoder (Qt has
// none), the rest through Qt's readers with the format fixed by the signature. Anything else,
// empty or malformed bytes give a null image; nothing here crashes on bad input.

#include <QImage>
#include <string>
#include <string_view>

#include "games/picture.h"

namespace lanshu::ui {

enum class PictureKind { None, Jpeg, Bmp, Ico, Cur, Gif, Pcx, Png };

PictureKind RecognisePicture(std::string_view bytes);
QImage PictureFromBytes(std::string_view bytes);

// The picture handle that core keeps (games::Picture) around a QImage.
class QtPicture final : public games::Picture {
 public:
  explicit QtPicture(QImage image) : m_image(std::move(image)) {}
  const QImage& image() const { return m_image; }
  // The picture smoothly scaled to `size`, made once and kept (the list draws icons at 48 x 48
  // on every scroll step). UI thread only.
  const QImage& scaledTo(QSize size) const;
  // PNG bytes of the picture (for a page that shows the icon from bytes).
  std::string encodedBytes() const override;

 private:
  QImage m_image;
  mutable QImage m_scaled;
};

// The decoder the catalogue uses: a QtPicture, or nullptr when the bytes are no picture. Icons
// are drawn small: a larger picture is kept scaled down to kMaxIconSide a side (proportions
// kept), so that each icon the run keeps costs at most 256 KiB. Safe on any thread.
inline constexpr int kMaxIconSide = 256;
games::PictureDecoder QtPictureDecoder();

// The QImage behind a core picture handle (null image for nullptr).
QImage imageOf(const games::PicturePtr& picture);

}  // namespace lanshu::ui
