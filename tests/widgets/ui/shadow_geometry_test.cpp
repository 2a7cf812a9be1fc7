/*
 * Checks the plain arithmetic behind the window shadow: where the shadow window goes for a given
 * owner state, the alphas and rectangles of its rings, whether it paints a built-in picture or
 * rings, the corner arcs of a rounded rectangle, and how a nine-slice picture is cut. Each test
 * feeds fixed numbers and compares them with results worked out by hand.
 */
#include "widgets/shadow_geometry.h"

#include <gtest/gtest.h>

namespace lanshu::shadow {
namespace {

TEST(ShadowPlacement, FollowsTheOwnerOrHides) {
  struct Case {
    const char* what;
    OwnerState owner;
    int size;
    ShadowAction action;
    Rect rect;
  };
  // A shown owner's rectangle grows by the size on every side: 100,100,700,480 with size 3 gives
  // 97,97 and 700 + 2·3 by 480 + 2·3. A hidden, maximised or minimised owner hides the shadow, and
  // an owner with no width or no height leaves it as it is.
  const Case cases[] = {
      {"visible owner, size 3", {{100, 100, 700, 480}}, 3, ShadowAction::Place, {97, 97, 706, 486}},
      {"size 1", {{0, 0, 617, 370}}, 1, ShadowAction::Place, {-1, -1, 619, 372}},
      {"hidden owner", {{100, 100, 700, 480}, false}, 3, ShadowAction::Hide, {}},
      {"maximised", {{0, 0, 700, 480}, true, true}, 3, ShadowAction::Hide, {}},
      {"minimised", {{0, 0, 700, 480}, true, false, true}, 3, ShadowAction::Hide, {}},
      {"zero width keeps it", {{5, 5, 0, 480}}, 3, ShadowAction::Keep, {}},
      {"zero height keeps it", {{5, 5, 10, 0}}, 3, ShadowAction::Keep, {}},
  };
  for (const auto& c : cases) {
    const ShadowUpdate u = UpdateShadowPlan(c.owner, c.size);
    EXPECT_EQ(u.action, c.action) << c.what;
    EXPECT_EQ(u.rect, c.rect) << c.what;
  }
}

TEST(ShadowRings, AlphasRiseTowardsTheOwner) {
  struct Case {
    int size;
    std::vector<int> alphas;
  };
  // In each row every ring's alpha is a whole multiple of the first, so the outer ring is the
  // faintest.
  const Case cases[] = {
      {1, {100}},
      {3, {33, 66, 99}},
      {8, {12, 24, 36, 48, 60, 72, 84, 96}},
      {10, {15, 30, 45, 60, 75, 90, 105, 120, 135, 150}},
  };
  for (const auto& c : cases) {
    std::vector<int> alphas;
    for (const auto& r : Rings(c.size, 706, 486)) alphas.push_back(r.alpha);
    EXPECT_EQ(alphas, c.alphas) << "size " << c.size;
  }
}

TEST(ShadowRings, RectanglesShrinkOnePixelPerRingAndClipKeepsTheOwnerArea) {
  const auto rings = Rings(3, 706, 486);
  ASSERT_EQ(rings.size(), 3u);
  // Ring i starts at (i, i) and is 1 + 2i pixels narrower and shorter than the shadow: 706 − 1 =
  // 705, then 703, then 701.
  EXPECT_EQ(rings[0].rect, (RectF{0, 0, 705, 485}));
  EXPECT_EQ(rings[1].rect, (RectF{1, 1, 703, 483}));
  EXPECT_EQ(rings[2].rect, (RectF{2, 2, 701, 481}));
  // The clip is the shadow less the size on every side, 706 − 2·3 by 486 − 2·3, which is the
  // owner's 700 by 480.
  EXPECT_EQ(InnerClip(3, 706, 486), (Rect{3, 3, 700, 480}));
}

TEST(ShadowPaint, ChoosesPictureOrRings) {
  // Colour 0 with size 5 or 10 picks one of the two built-in pictures and draws no rings.
  const auto a = PlanShadowPaint(0, 5, 110, 110);
  EXPECT_EQ(a.picture, ShadowPicture::ImageA);
  EXPECT_TRUE(a.rings.empty());
  EXPECT_EQ(PlanShadowPaint(0, 10, 120, 120).picture, ShadowPicture::ImageB);
  const auto grey = PlanShadowPaint(Rgb(130, 120, 110), 3, 706, 486);
  EXPECT_EQ(grey.picture, ShadowPicture::None);
  EXPECT_EQ(grey.rings.size(), 3u);
  EXPECT_EQ((std::vector<int>{grey.red, grey.green, grey.blue}), (std::vector<int>{130, 120, 110}));
  // A colour with size 5 still draws rings; no colour with another size draws black rings.
  EXPECT_EQ(PlanShadowPaint(Rgb(1, 2, 3), 5, 100, 100).rings.size(), 5u);
  EXPECT_EQ(PlanShadowPaint(0, 3, 100, 100).picture, ShadowPicture::None);
}

TEST(RoundedRect, FourArcsInTheCornersOrAPlainRectangle) {
  const auto p = MakeRoundedRectPath(2, 3, 100, 50, 4);
  ASSERT_FALSE(p.plainRectangle);
  ASSERT_EQ(p.arcs.size(), 4u);
  // Each corner arc lies in a square twice the radius wide, flush in its corner: 2 + 100 − 8 = 94
  // across and 3 + 50 − 8 = 45 down, in clockwise order from the top left.
  EXPECT_EQ(p.arcs[0].box, (RectF{2, 3, 8, 8}));
  EXPECT_EQ(p.arcs[0].startDegrees, 180);
  EXPECT_EQ(p.arcs[1].box, (RectF{94, 3, 8, 8}));
  EXPECT_EQ(p.arcs[1].startDegrees, 270);
  EXPECT_EQ(p.arcs[2].box, (RectF{94, 45, 8, 8}));
  EXPECT_EQ(p.arcs[2].startDegrees, 0);
  EXPECT_EQ(p.arcs[3].box, (RectF{2, 45, 8, 8}));
  EXPECT_EQ(p.arcs[3].startDegrees, 90);
  for (const auto& a : p.arcs) EXPECT_EQ(a.sweepDegrees, 90);

  EXPECT_TRUE(MakeRoundedRectPath(0, 0, 10, 10, 0).plainRectangle);
  EXPECT_TRUE(MakeRoundedRectPath(0, 0, 10, 10, -3).plainRectangle);
  EXPECT_EQ(MakeRoundedRectPath(0, 0, 500, 500, 400).arcs[0].box.width, 200);  // radius held at 100
}

TEST(NineSlice, MarginsByImageSize) {
  struct Case {
    int w, h, margin;
  };
  // The table implies a margin of 20 when both sides exceed 80, 10 when both exceed 50, and 5
  // otherwise; 80 by 100 gets 10 because its smaller side does not exceed 80.
  const Case cases[] = {{100, 100, 20}, {81, 81, 20}, {80, 100, 10}, {51, 51, 10}, {50, 90, 5}, {10, 10, 5}};
  for (const auto& c : cases) EXPECT_EQ(NineSliceMargin(c.w, c.h), c.margin) << c.w << "x" << c.h;
}

TEST(NineSlice, PartsCoverTheTargetWithCornersKept) {
  // With a margin of 20 the corners copy 20-pixel squares unscaled, while the 60-pixel middle of
  // the source stretches to 300 − 40 = 260 across and 200 − 40 = 160 down.
  const auto parts = NineSliceParts(100, 100, 0, 0, 300, 200);
  ASSERT_EQ(parts.size(), 9u);
  EXPECT_EQ(parts[0].source, (Rect{0, 0, 20, 20}));
  EXPECT_EQ(parts[0].target, (Rect{0, 0, 20, 20}));
  EXPECT_EQ(parts[1].source, (Rect{20, 0, 60, 20}));
  EXPECT_EQ(parts[1].target, (Rect{20, 0, 260, 20}));
  EXPECT_EQ(parts[2].target, (Rect{280, 0, 20, 20}));
  EXPECT_EQ(parts[4].source, (Rect{20, 20, 60, 60}));
  EXPECT_EQ(parts[4].target, (Rect{20, 20, 260, 160}));
  EXPECT_EQ(parts[8].source, (Rect{80, 80, 20, 20}));
  EXPECT_EQ(parts[8].target, (Rect{280, 180, 20, 20}));
  long area = 0;
  for (const auto& p : parts) area += static_cast<long>(p.target.width) * p.target.height;
  EXPECT_EQ(area, 300L * 200L);
}

}  // namespace
}  // namespace lanshu::shadow
