/*
 * Implements skinned controls that draw themselves from skin pictures. ImageButton picks one of
 * three faces from its enabled, hover and pressed state, then draws either its face strip or a
 * check mark, followed by its caption. PictureBox steps through animation frames on a 40 ms timer
 * that runs only while it is animating, visible and holding more than one frame. Panel paints
 * either a skin picture or one of its built-in looks. The setters store their state and call
 * update, and paintEvent redraws from that state.
 */
#include "widgets/skin_widgets.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "widgets/skin.h"

namespace lanshu::ui {

ImageButton::ImageButton(QWidget* parent, bool checkStyle) : QAbstractButton(parent), m_checkStyle(checkStyle) {
  setCheckable(checkStyle);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFont(uiFont(13));
}

void ImageButton::setFaces(const QString& picture) {
  m_picture = picture;
  // Check-style buttons draw check pictures instead, so they load no face strip. Any strip without
  // exactly three parts leaves the face blank in paintEvent.
  m_faces = picture.isEmpty() || m_checkStyle ? std::vector<QPixmap>{} : skinStrip(picture, 3);
  update();
}

int ImageButton::faceIndex() const {
  // Disabled takes precedence over hover and pressed.
  if (!isEnabled()) return 2;
  return (m_hover || isDown()) ? 1 : 0;
}

void ImageButton::enterEvent(QEnterEvent* e) {
  m_hover = true;
  update();
  QAbstractButton::enterEvent(e);
}

void ImageButton::leaveEvent(QEvent* e) {
  m_hover = false;
  update();
  QAbstractButton::leaveEvent(e);
}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const int face = faceIndex();
  int textLeft = 0;
  if (m_checkStyle) {
    // The check strip is cut anew on each paint; only the decoded picture is cached by skinImage.
    const auto marks = skinStrip(isChecked() ? "check_on" : "check_off", 3);
    if (marks.size() == 3) {
      const QPixmap& mark = marks[static_cast<size_t>(face)];
      p.drawPixmap(4, (height() - mark.height()) / 2, mark);
      // The mark sits 4 px from the left and the caption 6 px after it. Example: a 16 px mark puts
      // the text at 26.
      textLeft = 4 + mark.width() + 6;
    }
  } else if (m_faces.size() == 3) {
    p.drawPixmap(rect(), m_faces[static_cast<size_t>(face)]);
  }
  if (text().isEmpty()) return;
  QColor ink = m_captionColor;
  // Disabled is grey for every button; the hover accent applies only to non-check buttons, so a
  // check caption keeps its colour on hover.
  if (face == 2) ink = QColor(0xa8, 0xb0, 0xbb);
  else if (face == 1 && !m_checkStyle) ink = QColor(0x1a, 0x7c, 0xe8);
  p.setPen(ink);
  p.setFont(font());
  if (m_checkStyle) {
    p.drawText(QRect(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  } else if (m_captionLeft >= 0) {
    // A 4 px right margin; a caption wider than the space is cut with an ellipsis.
    const QRect r(m_captionLeft, 0, width() - m_captionLeft - 4, height());
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  } else {
    p.drawText(rect(), Qt::AlignCenter, text());
  }
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
  // 40 ms gives 25 frames a second.
  m_timer.setInterval(40);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
    if (m_frames.empty()) return;
    // Wraps around: with 16 frames, frame 15 is followed by 0.
    m_frame = (m_frame + 1) % static_cast<int>(m_frames.size());
    update();
  });
}

void PictureBox::setPicture(const QString& picture) {
  m_picture = picture;
  // The frame is reset so that an index from the old strip cannot run past the new one.
  m_frame = 0;
  m_frames = picture.isEmpty() ? std::vector<QPixmap>{} : skinStrip(picture, skinFrameCount(picture));
  runTimer();
  update();
}

void PictureBox::setPicture(const QPixmap& pixmap) {
  m_picture.clear();
  m_frame = 0;
  // A single frame, so runTimer never starts the timer for it.
  m_frames = pixmap.isNull() ? std::vector<QPixmap>{} : std::vector<QPixmap>{pixmap};
  runTimer();
  update();
}

void PictureBox::setAnimating(bool running) {
  m_animating = running;
  runTimer();
}

// A hidden picture (the accelerating page behind the success page for hours) wakes nobody up
// 25 times a second.
void PictureBox::runTimer() {
  // The timer stops whenever any condition fails; showEvent and hideEvent check again.
  if (m_animating && m_frames.size() > 1 && isVisible()) {
    if (!m_timer.isActive()) m_timer.start();
  } else {
    m_timer.stop();
  }
}

void PictureBox::showEvent(QShowEvent*) { runTimer(); }

void PictureBox::hideEvent(QHideEvent*) { runTimer(); }

void PictureBox::paintEvent(QPaintEvent*) {
  if (m_frames.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPixmap& f = m_frames[static_cast<size_t>(m_frame)];
  // Skin frames drawn at the widget's own size are copied 1:1. Any other frame is scaled; for
  // example, a 64x32 frame in a 40x40 box is drawn as 40x20 at y 10.
  if (f.size() == size()) {
    p.drawPixmap(0, 0, f);
  } else {
    // Pictures from elsewhere (icons) keep their proportions, centred.
    const QSize s = f.size().scaled(size(), Qt::KeepAspectRatio);
    p.drawPixmap(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), f);
  }
}

Panel::Panel(QWidget* parent) : QWidget(parent) {}

void Panel::setPicture(const QString& picture) {
  m_picture = picture;
  m_pixmap = picture.isEmpty() ? QPixmap() : QPixmap::fromImage(skinImage(picture));
  update();
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A picture replaces the look entirely and is drawn at its natural size from the top-left
  // corner.
  if (!m_pixmap.isNull()) {
    p.drawPixmap(0, 0, m_pixmap);
    return;
  }
  // The half-pixel inset makes a 1 px outline fall on whole pixels inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  switch (m_look) {
    case Look::Plain:
      break;
    case Look::Card:
      p.setPen(QColor(0xdc, 0xe6, 0xf0));
      p.setBrush(QColor(0xfa, 0xfc, 0xff));
      p.drawRoundedRect(r, 6, 6);
      break;
    case Look::Line:
      p.fillRect(QRect(0, height() / 2, width(), 1), QColor(0xe3, 0xe9, 0xf0));
      break;
    case Look::Track:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xe6, 0xee, 0xf7));
      // A radius of half the height gives fully round ends.
      p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
      break;
    case Look::Bar: {
      QLinearGradient g(0, 0, width(), 0);
      g.setColorAt(0, QColor(0x4f, 0xa8, 0xff));
      g.setColorAt(1, QColor(0x1a, 0x7c, 0xe8));
      p.setPen(Qt::NoPen);
      p.setBrush(g);
      p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
      break;
    }
    case Look::Tinted:
      p.setPen(QColor(0xd3, 0xe3, 0xf3));
      p.setBrush(QColor(0xf3, 0xf8, 0xfe));
      p.drawRoundedRect(r, 4, 4);
      break;
  }
}

}  // namespace lanshu::ui
