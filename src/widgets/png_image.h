#pragma once
// PNG pictures carried by the client (skin, buttons, animations, shadow images) and downloaded
// icons are decoded with libpng, not Qt's image plugins, so that the one decoder is the one that
// the Windows build carries too.

#include <QImage>
#include <string_view>

namespace lanshu::ui {

// Decodes PNG bytes into a 32-bit premultiplied ARGB image. Anything that is not a complete,
// valid PNG gives a null image; it never crashes or aborts the process.
QImage DecodePng(std::string_view bytes);

// Decodes the PNG carried as the Qt resource `path` (":/skin/bg.png"); null when missing.
QImage DecodePngResource(const QString& path);

}  // namespace lanshu::ui
