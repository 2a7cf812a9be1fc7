#pragma once
// PNG pictures carried by the client (skin, buttons, animations, shadow images) and downloaded
// icons are decoded with libpng, not Qt's image plugins, so that the one decoder is the one that
// the Windows build carries too.

#include <QImage>
#include <string_view>

namespace lanshu::ui {

// Every picture decoder refuses a picture larger than this before it allocates anything: icons
// and skin pictures are small (the longest is an animation strip of 76 frames, 11400 x 150), and
// a few bytes of header must not cost a gigabyte.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr long long kMaxPicturePixels = 8LL * 1024 * 1024;  // 32 MiB at 4 bytes a pixel
inline bool PictureSizeAllowed(long long width, long long height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

// Decodes PNG bytes into a 32-bit premultiplied ARGB image, in place (no second copy of the
// pixels). Anything that is not a complete, valid PNG, or is larger than the picture bound, gives
// a null image; it never crashes or aborts the process.
QImage DecodePng(std::string_view bytes);

// Decodes the PNG carried as the Qt resource `path` (":/skin/bg.png"); null when missing.
QImage DecodePngResource(const QString& path);

}  // namespace lanshu::ui
