#pragma once
// The drawing operations of the game list canvas. The model writes them in order; the window
// layer carries them out on the back buffer, and "Copy" puts the whole back buffer on screen.

#include <cstdint>
#include <string>

#include "games/picture.h"

namespace lanshu::games {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

enum class ButtonPicture { AccelerateNormal, AccelerateHover, RemoveNormal, RemoveHover };
enum class CanvasCursor { Arrow, Hand };

struct DrawOp {
  enum class Kind {
    ClearAll,     // the whole back buffer white
    ClearArea,    // white rectangle left x1, top y1, width x2, height y2 (clipped to the canvas)
    Rectangle,    // (x1, y1) to (x2, y2), right and bottom edge excluded: outline, fill inside
    Icon,         // picture at (x1, y1) scaled to x2 x y2; nothing when picture is null
    Text,         // text (GBK) with its top left corner at (x1, y1), colour `outline`
    Button,       // the button picture at (x1, y1)
    Copy,         // the back buffer, whole, onto the visible canvas
    ShowNoGames,  // the picture box shown while the list is empty
    HideNoGames,
    SetCursor,    // the canvas's mouse pointer
  };
  Kind kind = Kind::Copy;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Rgb outline{}, fill{};
  std::string text{};
  PicturePtr picture{};
  ButtonPicture button = ButtonPicture::AccelerateNormal;
  CanvasCursor cursor = CanvasCursor::Arrow;

  // One readable line ("rect 478,5 483,217 d4d4d4/d4d4d4"), for tests and the log.
  std::string describe() const;
};

}  // namespace lanshu::games
