#pragma once
// A decoder of PCX pictures (ZSoft, run-length encoded): 1 bit with 1 or 4 planes (16-colour
// header palette), 8 bits with 1 plane (256-colour palette at the end) and 8 bits with 3 or 4
// planes (RGB, RGBA). Malformed or unsupported bytes give a null image.

#include <QImage>
#include <string_view>

namespace lanshu::ui {

QImage DecodePcx(std::string_view bytes);

}  // namespace lanshu::ui
