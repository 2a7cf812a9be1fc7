#pragma once
// What a control registered with a QtWindowPort shows, read from its widget, and a click on a
// button by its object name. For tests: the port itself only writes, and the program never reads
// a widget back. UI thread only.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <string>

#include <gtest/gtest.h>

#include "text/gbk.h"
#include "widgets/qt_window_port.h"
#include "widgets/skin_widgets.h"

namespace lanshu::testing {

// The text (GBK) of a label, button, edit box, tray icon (its tip) or window (its title); "" for
// anything else or no such control.
inline std::string ControlText(ui::QtWindowPort& port, const std::string& name) {
  QObject* o = port.find(name);
  QString t;
  if (auto* label = qobject_cast<QLabel*>(o))
    t = label->text();
  else if (auto* button = qobject_cast<QAbstractButton*>(o))
    t = button->text();
  else if (auto* edit = qobject_cast<QLineEdit*>(o))
    t = edit->text();
  else if (auto* tray = qobject_cast<QSystemTrayIcon*>(o))
    t = tray->toolTip();
  else if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
    t = w->windowTitle();
  return text::utf8ToGbk(t.toStdString());
}
inline std::string ControlTextUtf8(ui::QtWindowPort& port, const std::string& name) {
  return text::gbkToUtf8(ControlText(port, name));
}

inline bool ControlChecked(ui::QtWindowPort& port, const std::string& name) {
  auto* b = qobject_cast<QAbstractButton*>(port.find(name));
  return b && b->isChecked();
}

// The control's own visibility flag, not whether its window is on screen.
inline bool ControlVisible(ui::QtWindowPort& port, const std::string& name) {
  auto* w = qobject_cast<QWidget*>(port.find(name));
  return w && !w->isHidden();
}

inline bool ControlEnabled(ui::QtWindowPort& port, const std::string& name) {
  auto* w = qobject_cast<QWidget*>(port.find(name));
  return w && w->isEnabled();
}

// The skin picture of an image button, picture box or panel.
inline std::string ControlPicture(ui::QtWindowPort& port, const std::string& name) {
  QObject* o = port.find(name);
  if (auto* b = qobject_cast<ui::ImageButton*>(o)) return b->faces().toStdString();
  if (auto* box = qobject_cast<ui::PictureBox*>(o)) return box->picture().toStdString();
  if (auto* panel = qobject_cast<ui::Panel*>(o)) return panel->picture().toStdString();
  return {};
}

// The index of the page a tab control shows; -1 without one.
inline int ShownTab(ui::QtWindowPort& port, const std::string& name) {
  auto* tabs = qobject_cast<QTabWidget*>(port.find(name));
  return tabs ? tabs->currentIndex() : -1;
}

// Clicks the button as the user would (its clicked signal); a failure of the test without one.
inline void Click(ui::QtWindowPort& port, const std::string& name) {
  auto* b = qobject_cast<QAbstractButton*>(port.find(name));
  ASSERT_NE(b, nullptr) << "no button " << name;
  b->click();
}

}  // namespace lanshu::testing
