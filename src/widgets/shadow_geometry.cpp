/*
 * Turns an owner window's state and a shadow size into plain numbers for the Qt layer, with no Qt
 * types and no state. UpdateShadowPlan decides whether the shadow is hidden, left where it is, or
 * placed s pixels out on every side of the owner. PlanShadowPaint chooses between a built-in
 * nine-part picture and a set of concentric rings clipped to the area outside the owner. Rings
 * takes its alpha steps from RingStep, and the Qt layer later turns each ring into a rounded path
 * with MakeRoundedRectPath.
 */
#include "widgets/shadow_geometry.h"

#include <algorithm>

namespace lanshu::shadow {

ShadowUpdate UpdateShadowPlan(const OwnerState& owner, int size) {
  if (!owner.shown || owner.maximised || owner.minimised) return {ShadowAction::Hide, {}};
  // This runs after the hide cases, so a hidden owner still hides its shadow; an owner with an
  // empty frame leaves the shadow unchanged rather than shrinking it to nothing.
  if (owner.rect.width == 0 || owner.rect.height == 0) return {ShadowAction::Keep, {}};
  return {ShadowAction::Place,
          {owner.rect.x - size, owner.rect.y - size, owner.rect.width + 2 * size, owner.rect.height + 2 * size}};
}

int RingStep(int size) {
  if (size <= 0) return 0;
  // Example: size 5 gives a step of 20, so the rings get alpha 20 to 100; size 10 gives 15, so
  // alpha 15 to 150.
  return size <= 8 ? 100 / size : 150 / size;
}

std::vector<Ring> Rings(int size, int width, int height) {
  std::vector<Ring> rings;
  const int step = RingStep(size);
  // Ring i is inset by i - 1 on every side, and its width shrinks by 2i - 1. For size 5 and W 110,
  // ring 1 is (0, 0, 109, …) and ring 5 is (4, 4, 101, …).
  for (int i = 1; i <= size; ++i) {
    rings.push_back({std::min(255, step * i),
                     {static_cast<double>(i - 1), static_cast<double>(i - 1), static_cast<double>(width - 2 * i + 1),
                      static_cast<double>(height - 2 * i + 1)}});
  }
  return rings;
}

Rect InnerClip(int size, int width, int height) { return {size, size, width - 2 * size, height - 2 * size}; }

RoundedRectPath MakeRoundedRectPath(double x, double y, double width, double height, int radius) {
  RoundedRectPath path;
  if (radius <= 0) {
    path.plainRectangle = true;
    path.rect = {x, y, width, height};
    return path;
  }
  // A radius of 0 or less has already returned, so the clamp only caps large radii: d runs from 2
  // to 200.
  const double d = 2.0 * std::clamp(radius, 1, 100);
  path.arcs = {
      {{x, y, d, d}, 180, 90},
      {{x + width - d, y, d, d}, 270, 90},
      {{x + width - d, y + height - d, d, d}, 0, 90},
      {{x, y + height - d, d, d}, 90, 90},
  };
  return path;
}

int NineSliceMargin(int imageWidth, int imageHeight) {
  // Both sides must exceed the limit. Example: 100x100 gives 20, 60x60 gives 10, and 60x40 gives
  // 5.
  if (imageWidth > 80 && imageHeight > 80) return 20;
  if (imageWidth > 50 && imageHeight > 50) return 10;
  return 5;
}

std::vector<SlicePart> NineSliceParts(int iw, int ih, int x, int y, int W, int H) {
  const int m = NineSliceMargin(iw, ih);
  const int right = iw - m;
  const int bottom = ih - m;
  // Because right is iw - m, rw and bh both equal m. The corners are therefore m x m and copied
  // unscaled, the edges stretch along one axis, and the centre stretches along both.
  const int rw = iw - right;
  const int bh = ih - bottom;
  return {
      {{0, 0, m, m}, {x, y, m, m}},
      {{m, 0, right - m, m}, {x + m, y, W - m - rw, m}},
      {{right, 0, rw, m}, {x + W - rw, y, rw, m}},
      {{0, m, m, bottom - m}, {x, y + m, m, H - m - bh}},
      {{m, m, right - m, bottom - m}, {x + m, y + m, W - m - rw, H - m - bh}},
      {{right, m, rw, bottom - m}, {x + W - rw, y + m, rw, H - m - bh}},
      {{0, bottom, m, bh}, {x, y + H - bh, m, bh}},
      {{m, bottom, right - m, bh}, {x + m, y + H - bh, W - m - rw, bh}},
      {{right, bottom, rw, bh}, {x + W - rw, y + H - bh, rw, bh}},
  };
}

ShadowPaintPlan PlanShadowPaint(std::uint32_t colour, int size, int width, int height) {
  ShadowPaintPlan plan;
  // Only colour 0 with size 5 or 10 uses a picture. Any other pair gets rings, so colour 0 with
  // size 7 gives black rings.
  if (colour == 0 && size == 5) {
    plan.picture = ShadowPicture::ImageA;
    return plan;
  }
  if (colour == 0 && size == 10) {
    plan.picture = ShadowPicture::ImageB;
    return plan;
  }
  plan.rings = Rings(size, width, height);
  plan.clip = InnerClip(size, width, height);
  plan.red = Red(colour);
  plan.green = Green(colour);
  plan.blue = Blue(colour);
  return plan;
}

}  // namespace lanshu::shadow
