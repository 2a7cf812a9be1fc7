// The shadow window around a real owner window (offscreen).
#include "widgets/shadow_window.h"

#include <QApplication>
#include <QObject>

#include <gtest/gtest.h>

namespace lanshu::shadow {
namespace {

// Counts the objects under the owner, at any depth, whose object name marks them as the shadow's
// follower.
int followers(QWidget* owner) {
  return static_cast<int>(owner->findChildren<QObject*>("lanshu.shadow.follower").size());
}

TEST(ShadowWindow, SurroundsTheOwnerAndFollowsIt) {
  QWidget owner(nullptr, Qt::FramelessWindowHint);
  owner.setGeometry(100, 100, 700, 480);
  owner.show();
  ASSERT_TRUE(AttachShadow(&owner, Rgb(130, 130, 130), 3));
  QWidget* shadow = ShadowOf(&owner);
  ASSERT_NE(shadow, nullptr);
  // Three pixels out on each side, so the shadow is six pixels larger in each direction.
  EXPECT_EQ(shadow->geometry(), QRect(97, 97, 706, 486));
  EXPECT_TRUE(shadow->isVisible());
  // The shadow takes neither clicks nor focus, and it shows without being activated.
  EXPECT_TRUE(shadow->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_TRUE(shadow->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(shadow->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(shadow->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(shadow->parentWidget(), &owner);  // owned: it goes with its owner

  owner.move(200, 150);
  // The new position is checked with no event processing in between.
  EXPECT_EQ(shadow->geometry(), QRect(197, 147, 706, 486));
  owner.hide();
  EXPECT_FALSE(shadow->isVisible());
  owner.show();
  EXPECT_TRUE(shadow->isVisible());
  owner.showMinimized();
  // Unlike hiding, minimising is checked only after the queued events have been processed.
  QApplication::processEvents();
  EXPECT_FALSE(shadow->isVisible());
  owner.showNormal();
  QApplication::processEvents();
  EXPECT_TRUE(shadow->isVisible());
}

TEST(ShadowWindow, RingsHaveTheirAlphasAndTheOwnerAreaStaysClear) {
  QWidget owner;
  owner.setGeometry(100, 100, 700, 480);
  ASSERT_TRUE(AttachShadow(&owner, Rgb(130, 130, 130), 3));
  auto* shadow = static_cast<ShadowWindow*>(ShadowOf(&owner));
  // The owner is never shown; render draws into an image the size of the shadow, 700 + 2·3 by 480
  // + 2·3.
  const QImage img = shadow->render(706, 486).convertToFormat(QImage::Format_ARGB32);
  // Along the middle of the left edge the three rings lie on x = 0, 1, 2 (faintest first).
  const int y = 243;
  const int a0 = qAlpha(img.pixel(0, y)), a1 = qAlpha(img.pixel(1, y)), a2 = qAlpha(img.pixel(2, y));
  EXPECT_GT(a0, 0);
  EXPECT_LT(a0, a1);
  EXPECT_LT(a1, a2);
  // These are the same alphas that Rings gives for size 3.
  EXPECT_EQ((std::vector<int>{a0, a1, a2}), (std::vector<int>{33, 66, 99}));
  EXPECT_NEAR(qRed(img.pixel(2, y)), 130, 2);  // the colour of the table
  // Nothing at all inside the owner's 700 x 480 area.
  for (int yy = 3; yy < 483; yy += 7) {
    // Every seventh pixel of the owner's area is sampled here. The loops below then check, pixel
    // by pixel, the inner left column and the last inner row, which lie next to the innermost
    // ring.
    for (int xx = 3; xx < 703; xx += 7) ASSERT_EQ(qAlpha(img.pixel(xx, yy)), 0) << xx << "," << yy;
  }
  for (int yy = 3; yy < 483; ++yy) ASSERT_EQ(qAlpha(img.pixel(3, yy)), 0);
  for (int xx = 3; xx < 703; ++xx) ASSERT_EQ(qAlpha(img.pixel(xx, 482)), 0);
}

TEST(ShadowWindow, BuiltInPictureWithoutColour) {
  QWidget owner;
  owner.setGeometry(0, 0, 200, 100);
  ASSERT_TRUE(AttachShadow(&owner));  // size 5, no colour: picture A as nine parts
  auto* shadow = static_cast<ShadowWindow*>(ShadowOf(&owner));
  // Size 5 around a 200 by 100 owner makes a 210 by 110 shadow.
  const QImage img = shadow->render(210, 110).convertToFormat(QImage::Format_ARGB32);
  EXPECT_GT(qAlpha(img.pixel(15, 55)), 0);   // the left edge
  EXPECT_EQ(qAlpha(img.pixel(105, 55)), 0);  // the stretched clear centre
}

TEST(ShadowWindow, AttachTwiceWrapsOnceAndSizeBelowOneRemoves) {
  QWidget owner(nullptr, Qt::FramelessWindowHint);
  owner.setGeometry(10, 10, 300, 200);
  owner.show();
  ASSERT_TRUE(AttachShadow(&owner, Rgb(50, 50, 50), 1));
  QWidget* first = ShadowOf(&owner);
  ASSERT_TRUE(AttachShadow(&owner, Rgb(100, 100, 100), 4));
  // A second attach reuses the same window and follower and takes the new colour and size: 10 − 4
  // = 6 and 300 + 2·4 = 308.
  EXPECT_EQ(ShadowOf(&owner), first);
  EXPECT_EQ(followers(&owner), 1);
  auto* shadow = static_cast<ShadowWindow*>(first);
  EXPECT_EQ(shadow->colour(), Rgb(100, 100, 100));
  EXPECT_EQ(shadow->geometry(), QRect(6, 6, 308, 208));

  // Size 0 detaches: the call returns false and both the shadow and its follower are gone.
  EXPECT_FALSE(AttachShadow(&owner, 0, 0));
  EXPECT_EQ(ShadowOf(&owner), nullptr);
  EXPECT_EQ(followers(&owner), 0);
  owner.move(50, 50);  // nothing follows any more
  EXPECT_FALSE(AttachShadow(nullptr, 0, 3));
}

}  // namespace
}  // namespace lanshu::shadow
