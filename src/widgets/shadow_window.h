#pragma once
// The drop shadow of a borderless window on Qt: a frameless, translucent, input-transparent tool
// window that is never activated, owned by its owner (it goes with it) and following it: an event
// filter on the owner hears its moves, size changes, showing, hiding and state changes, as a
// wrapped window procedure would. What is drawn comes from shadow/shadow_geometry.h.
//
// Thread: the UI thread.

#include <QWidget>
#include <cstdint>

#include "widgets/shadow_geometry.h"

namespace lanshu::shadow {

// Attaches (or updates) the owner's shadow: colour as a Windows colour value (0: none), size in
// pixels. A size below 1 removes the shadow and returns false. Attaching again changes colour and
// size; the owner is watched once.
bool AttachShadow(QWidget* owner, std::uint32_t colour = 0, int size = kDefaultShadowSize);

// Positions, shows or hides and repaints the shadow; `shown` -1 takes the owner's own visibility.
void UpdateShadow(QWidget* owner, int shown = -1);

// The owner's shadow window, or nullptr.
QWidget* ShadowOf(QWidget* owner);

class ShadowWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ShadowWindow(QWidget* owner);

  void setShadow(std::uint32_t colour, int size);
  std::uint32_t colour() const { return m_colour; }
  int shadowSize() const { return m_size; }
  // Draws the shadow into a transparent image of W x H (what paintEvent shows).
  QImage render(int width, int height) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::uint32_t m_colour = 0;
  int m_size = kDefaultShadowSize;
};

}  // namespace lanshu::shadow
