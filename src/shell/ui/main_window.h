#pragma once
// The main window: frameless 698 x 484, the skin's background, every control of the layout table
// under its object name, the five pages in a tab control without tabs. What a button's click runs
// is connected by the wiring (widgets/on_click.h); a press on a free spot asks to move the window.
//
// Thread: the UI thread.

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

namespace lanshu::ui {

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // The control of that object name (widget, timer, ...), or nullptr.
  QObject* control(const std::string& name) const;
  template <typename T>
  T* controlAs(const std::string& name) const {
    return qobject_cast<T*>(control(name));
  }

  // Puts `replacement` in the place of the control `name`: same parent, geometry, visibility and
  // object name; the old widget's children move into it; the old widget is deleted. Used by areas
  // that bring their own widget for a placeholder (the game list canvas, report lists).
  // Returns false when there is no such widget. Register the window with the port afterwards.
  bool replaceControl(const std::string& name, QWidget* replacement);

  // A left-button press on a free spot of the window: what it runs (moving, closing the mode
  // panel) is given by the shell.
  void setFreeSpotHandler(std::function<void()> handler) { m_freeSpot = std::move(handler); }
  // Moves the window with the mouse from the last press (the system's move where the window
  // manager offers it, else by following the mouse until the button is released).
  void startDrag();

 signals:
  // A request of the system to close the window (Alt+F4, the window manager).
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  void build();
  void style(QWidget* w, const std::string& name);

  QPixmap m_background;
  std::map<std::string, QObject*> m_controls;
  std::function<void()> m_freeSpot;
  QPoint m_pressGlobal;
  QPoint m_pressWindowPos;
  bool m_following = false;
};

}  // namespace lanshu::ui
