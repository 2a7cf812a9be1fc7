/*
 * Turns each drawing operation into one short text line chosen by its kind, with points as "x,y",
 * colours as six hex digits and text converted from GBK to UTF-8.
 */
#include "games/draw_op.h"

#include <cstdio>

#include "text/gbk.h"

namespace lanshu::games {
namespace {

std::string hex(Rgb c) {
  char buf[8];
  // Each channel becomes two lowercase hex digits, so (212, 212, 212) gives "d4d4d4"; six digits
  // plus the terminator fit the eight-byte buffer.
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

std::string at(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

const char* buttonName(ButtonPicture b) {
  switch (b) {
    case ButtonPicture::AccelerateNormal: return "accelerate";
    case ButtonPicture::AccelerateHover: return "accelerate-hover";
    case ButtonPicture::RemoveNormal: return "remove";
    case ButtonPicture::RemoveHover: return "remove-hover";
  }
  return "?";
}

}  // namespace

std::string DrawOp::describe() const {
  switch (kind) {
    case Kind::ClearAll: return "clear";
    // For ClearArea, and for Icon below, x2 and y2 are a width and height, so they print as "WxH"
    // rather than as a second corner.
    case Kind::ClearArea: return "clear " + at(x1, y1) + " " + std::to_string(x2) + "x" + std::to_string(y2);
    case Kind::Rectangle: return "rect " + at(x1, y1) + " " + at(x2, y2) + " " + hex(outline) + "/" + hex(fill);
    case Kind::Icon: return std::string(picture ? "icon " : "no-icon ") + at(x1, y1) + " " + std::to_string(x2) + "x" +
                            std::to_string(y2);
    case Kind::Text: return "text " + at(x1, y1) + " " + text::gbkToUtf8(text);
    case Kind::Button: return std::string(buttonName(button)) + " " + at(x1, y1);
    case Kind::Copy: return "copy";
    case Kind::ShowNoGames: return "show-no-games";
    case Kind::HideNoGames: return "hide-no-games";
    case Kind::SetCursor: return cursor == CanvasCursor::Hand ? "cursor hand" : "cursor arrow";
  }
  return "?";
}

}  // namespace lanshu::games
