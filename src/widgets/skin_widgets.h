#pragma once
// The skinned controls of the windows: image buttons (three faces, optional caption, optional
// check picture), picture boxes (still or animated pictures; containers) and panels (containers,
// separator lines, bars).
//
// Thread: the UI thread.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace lanshu::ui {

class ImageButton : public QAbstractButton {
  Q_OBJECT
 public:
  // `checkStyle`: a check picture beside the caption, and a checked state that only the program
  // changes (a click reports, it does not toggle).
  ImageButton(QWidget* parent, bool checkStyle);

  void setFaces(const QString& picture);
  QString faces() const { return m_picture; }
  void setCaptionColor(const QColor& c) { m_captionColor = c; update(); }
  void setCaptionLeft(int left) { m_captionLeft = left; update(); }
  bool isCheckStyle() const { return m_checkStyle; }
  // Which face is drawn now: 0 normal, 1 mouse over, 2 disabled.
  int faceIndex() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void nextCheckState() override {}

 private:
  bool m_checkStyle;
  bool m_hover = false;
  QString m_picture;
  std::vector<QPixmap> m_faces;
  QColor m_captionColor{0x33, 0x3d, 0x4d};
  int m_captionLeft = -1;  // -1: centred
};

class PictureBox : public QWidget {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent);

  void setPicture(const QString& picture);
  void setPicture(const QPixmap& pixmap);  // a picture from elsewhere (a game icon, ...)
  QString picture() const { return m_picture; }
  void setAnimating(bool running);
  // Whether it was asked to animate; its frames turn only while it is visible.
  bool isAnimating() const { return m_animating; }
  int frame() const { return m_frame; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void runTimer();

  QString m_picture;
  std::vector<QPixmap> m_frames;
  int m_frame = 0;
  bool m_animating = false;
  QTimer m_timer;
};

class Panel : public QWidget {
  Q_OBJECT
 public:
  enum class Look { Plain, Card, Line, Track, Bar, Tinted };
  explicit Panel(QWidget* parent);

  void setLook(Look look) { m_look = look; update(); }
  void setPicture(const QString& picture);
  QString picture() const { return m_picture; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Look m_look = Look::Plain;
  QString m_picture;
  QPixmap m_pixmap;
};

}  // namespace lanshu::ui
