#pragma once
// The drop shadow of a borderless window, as numbers: where the shadow window lies, whether it is
// shown, and what is drawn into it (rings of rounded rectangles, or one of the two built-in
// shadow pictures as a nine-part image). The Qt layer only carries the plan out.

#include <cstdint>
#include <optional>
#include <vector>

namespace lanshu::shadow {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct RectF {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RectF&) const = default;
};

// A colour as the Windows colour value: red in the low byte, then green, then blue; 0 means none.
inline constexpr std::uint32_t Rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r & 0xff) | (static_cast<std::uint32_t>(g & 0xff) << 8) |
         (static_cast<std::uint32_t>(b & 0xff) << 16);
}
inline constexpr int Red(std::uint32_t c) { return static_cast<int>(c & 0xff); }
inline constexpr int Green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xff); }
inline constexpr int Blue(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xff); }

inline constexpr int kDefaultShadowSize = 5;

// Where the shadow goes for an owner, or nothing when it must be hidden (owner not shown,
// maximised or minimised) or left where it is (an owner of zero width or height).
struct OwnerState {
  Rect rect;  // the owner's frame in screen coordinates
  bool shown = true;
  bool maximised = false;
  bool minimised = false;
};
enum class ShadowAction { Hide, Keep, Place };
struct ShadowUpdate {
  ShadowAction action = ShadowAction::Hide;
  Rect rect;  // for Place: (left - s, top - s, w + 2s, h + 2s)
};
ShadowUpdate UpdateShadowPlan(const OwnerState& owner, int size);

// 100 / s for s of 8 or less, 150 / s above 8 (integer division).
int RingStep(int size);

// Ring i (1 = outermost, faintest; size = next to the owner, strongest).
struct Ring {
  int alpha = 0;
  RectF rect;  // (i - 1, i - 1, W - 2i + 1, H - 2i + 1)
};
std::vector<Ring> Rings(int size, int width, int height);

// The owner's area inside a shadow of W x H: drawing is clipped to outside it.
Rect InnerClip(int size, int width, int height);

// The rounded-rectangle path: four 90-degree arcs in d x d boxes (d = 2r, r held within 1..100),
// or a plain rectangle when the radius is 0 or less.
struct Arc {
  RectF box;
  double startDegrees = 0;
  double sweepDegrees = 90;
};
struct RoundedRectPath {
  bool plainRectangle = false;
  RectF rect;
  std::vector<Arc> arcs;  // top-left, top-right, bottom-right, bottom-left
};
RoundedRectPath MakeRoundedRectPath(double x, double y, double width, double height, int radius);

inline constexpr int kRingCornerRadius = 4;

// Nine-part drawing of an image over (x, y, W, H) with automatic margins.
int NineSliceMargin(int imageWidth, int imageHeight);
struct SlicePart {
  Rect source;
  Rect target;
};
std::vector<SlicePart> NineSliceParts(int imageWidth, int imageHeight, int x, int y, int width, int height);

// What is painted into a shadow of W x H for a colour and size.
enum class ShadowPicture { None, ImageA, ImageB };
struct ShadowPaintPlan {
  ShadowPicture picture = ShadowPicture::None;  // ImageA for size 5 without colour, ImageB for 10
  std::vector<Ring> rings;                      // otherwise
  Rect clip;                                    // rings are drawn outside this rectangle only
  int red = 0, green = 0, blue = 0;
};
ShadowPaintPlan PlanShadowPaint(std::uint32_t colour, int size, int width, int height);

}  // namespace lanshu::shadow
