/*
 * Carries out the shadow plans on Qt widgets. AttachShadow creates a ShadowWindow for the owner,
 * stores it in a dynamic property on the owner, and installs a ShadowFollower event filter when
 * none is found. The filter calls UpdateShadow on moves, resizes, state changes, showing and
 * hiding. UpdateShadow reads the owner's frame and state, asks UpdateShadowPlan what to do, and
 * then moves, shows or hides the shadow. ShadowWindow paints by rendering an offscreen image from
 * PlanShadowPaint and copying it onto its surface.
 */
#include "widgets/shadow_window.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "widgets/skin.h"

namespace lanshu::shadow {
namespace {

// Dynamic property key under which the owner holds its shadow as a QObject*, so ShadowOf can find
// it on any QWidget.
const char* const kShadowProperty = "lanshu.shadow";

// Plays the wrapped owner procedure: passes every event on, and after moves, size changes and
// showing or hiding, updates the shadow.
class ShadowFollower : public QObject {
 public:
  explicit ShadowFollower(QWidget* owner) : QObject(owner) { setObjectName("lanshu.shadow.follower"); }

  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* owner = qobject_cast<QWidget*>(watched);
    // Every path returns false, so the filter only listens and the owner still gets each event.
    if (owner == nullptr) return false;
    switch (e->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange:
        UpdateShadow(owner);
        break;
      case QEvent::Show:
        // Show and Hide pass the state the event announces rather than reading isVisible.
        UpdateShadow(owner, 1);
        break;
      case QEvent::Hide:
        UpdateShadow(owner, 0);
        break;
      default:
        break;
    }
    return false;
  }
};

ShadowFollower* followerOf(QWidget* owner) {
  // Looked up by the object name the constructor sets, and among direct children only;
  // AttachShadow uses this to avoid installing a second filter.
  return owner->findChild<ShadowFollower*>("lanshu.shadow.follower", Qt::FindDirectChildrenOnly);
}

QPainterPath roundedPath(const RoundedRectPath& r) {
  QPainterPath path;
  if (r.plainRectangle) {
    path.addRect(QRectF(r.rect.x, r.rect.y, r.rect.width, r.rect.height));
    return path;
  }
  // The arcs are given clockwise on a y-down surface; Qt counts angles counter-clockwise.
  const Arc& first = r.arcs.front();
  // Example: the top-left arc starts at 180 and sweeps 90 clockwise on screen; negated to -180 and
  // -90, Qt draws the same quarter. Each arcTo also draws a line from the previous arc's end, and
  // these lines form the straight edges.
  path.arcMoveTo(QRectF(first.box.x, first.box.y, first.box.width, first.box.height), -first.startDegrees);
  for (const Arc& a : r.arcs) {
    path.arcTo(QRectF(a.box.x, a.box.y, a.box.width, a.box.height), -a.startDegrees, -a.sweepDegrees);
  }
  path.closeSubpath();
  return path;
}

}  // namespace

// Parenting to the owner deletes the shadow with it; the flags keep the window from taking input
// or focus and ask the platform for no shadow of its own.
ShadowWindow::ShadowWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                         Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
  setObjectName("lanshu.shadow.window");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // Empty until the first UpdateShadow places it.
  setGeometry(0, 0, 0, 0);
}

void ShadowWindow::setShadow(std::uint32_t colour, int size) {
  m_colour = colour;
  m_size = size;
  // Only a repaint is scheduled here; AttachShadow calls UpdateShadow afterwards because a new
  // size also changes the window's rectangle.
  update();
}

QImage ShadowWindow::render(int width, int height) const {
  QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  if (width <= 0 || height <= 0) return img;
  QPainter p(&img);
  const ShadowPaintPlan plan = PlanShadowPaint(m_colour, m_size, width, height);
  if (plan.picture != ShadowPicture::None) {
    const QImage picture = ui::skinImage(plan.picture == ShadowPicture::ImageA ? "shadow_a" : "shadow_b");
    // A missing skin picture leaves the shadow fully transparent; it does not fall back to rings.
    if (picture.isNull()) return img;
    for (const SlicePart& part : NineSliceParts(picture.width(), picture.height(), 0, 0, width, height)) {
      p.drawImage(QRect(part.target.x, part.target.y, part.target.width, part.target.height), picture,
                  QRect(part.source.x, part.source.y, part.source.width, part.source.height));
    }
    return img;
  }
  QRegion outside(0, 0, width, height);
  // The rings are drawn only outside the owner's area, so nothing is painted under the owner
  // window itself.
  outside -= QRegion(plan.clip.x, plan.clip.y, plan.clip.width, plan.clip.height);
  p.setClipRegion(outside);
  // Pixel centres at whole coordinates, so that a 1-pixel outline at x lies on pixel column x.
  p.translate(0.5, 0.5);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  for (const Ring& ring : plan.rings) {
    p.setPen(QPen(QColor(plan.red, plan.green, plan.blue, ring.alpha), 1));
    p.drawPath(roundedPath(
        MakeRoundedRectPath(ring.rect.x, ring.rect.y, ring.rect.width, ring.rect.height, kRingCornerRadius)));
  }
  return img;
}

void ShadowWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Source mode replaces the surface's pixels, alpha included, instead of blending over them, so
  // the transparent parts stay transparent.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, render(width(), height()));
}

QWidget* ShadowOf(QWidget* owner) {
  if (owner == nullptr) return nullptr;
  return qobject_cast<QWidget*>(owner->property(kShadowProperty).value<QObject*>());
}

bool AttachShadow(QWidget* owner, std::uint32_t colour, int size) {
  if (owner == nullptr) return false;
  if (size < 1) {
    // Removal deletes the window, clears the property, and detaches and deletes the follower.
    delete ShadowOf(owner);
    owner->setProperty(kShadowProperty, QVariant());
    if (ShadowFollower* f = followerOf(owner)) {
      owner->removeEventFilter(f);
      delete f;
    }
    return false;
  }
  // An existing shadow is reused, so attaching again only changes its colour and size.
  auto* shadow = qobject_cast<ShadowWindow*>(ShadowOf(owner));
  if (shadow == nullptr) {
    shadow = new ShadowWindow(owner);
    owner->setProperty(kShadowProperty, QVariant::fromValue<QObject*>(shadow));
  }
  shadow->setShadow(colour, size);
  // The shadow is placed at once rather than waiting for the owner's next event.
  UpdateShadow(owner);
  if (followerOf(owner) == nullptr) owner->installEventFilter(new ShadowFollower(owner));
  return true;
}

void UpdateShadow(QWidget* owner, int shown) {
  auto* shadow = qobject_cast<ShadowWindow*>(ShadowOf(owner));
  if (shadow == nullptr) return;
  OwnerState state;
  const QRect frame = owner->frameGeometry();
  state.rect = {frame.x(), frame.y(), frame.width(), frame.height()};
  // -1 reads the owner's visibility; any other nonzero value means shown.
  state.shown = shown < 0 ? owner->isVisible() : shown != 0;
  state.maximised = owner->isMaximized();
  state.minimised = owner->isMinimized();
  const ShadowUpdate u = UpdateShadowPlan(state, shadow->shadowSize());
  if (u.action == ShadowAction::Hide) {
    shadow->hide();
    return;
  }
  // For Keep, the shadow is neither moved nor repainted.
  if (u.action == ShadowAction::Keep) return;
  shadow->setGeometry(u.rect.x, u.rect.y, u.rect.width, u.rect.height);
  // show is called only when the shadow is hidden; the update then repaints it at its new size.
  if (shadow->isHidden()) shadow->show();
  shadow->update();
}

}  // namespace lanshu::shadow
