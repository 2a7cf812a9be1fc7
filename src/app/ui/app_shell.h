#pragma once
// The client's windows put together: the main window, the WindowPort over it, the splash, the
// tray icon with its menu, the main window's shadow, and the routing of clicks to the window's
// rules. It is the ShellWindow that the start-up and tray routines drive.
//
// Thread: the UI thread.

#include <QObject>
#include <QPointer>
#include <memory>

#include "app/main_window_model.h"
#include "app/shell_window.h"
#include "app/startup.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_window_port.h"

class QMenu;
class QSystemTrayIcon;

namespace lanshu::ui {

class SplashWindow;

class AppShell : public QObject, public app::ShellWindow {
  Q_OBJECT
 public:
  explicit AppShell(const app::StartupHooks& hooks);
  ~AppShell() override;

  MainWindow* mainWindow() const { return m_main.data(); }
  QtWindowPort& port() { return m_port; }
  app::MainWindowModel& model() { return *m_model; }
  QSystemTrayIcon* trayIcon() const { return m_tray; }
  QMenu* trayMenu() const { return m_menu.get(); }
  // True once the main window has been destroyed (the program ends).
  bool ended() const { return m_ended; }

  // Shows the main window (visible, disabled) and runs the start-up steps.
  void start();

  void showMainWindow() override;
  void hideMainWindow() override;
  void minimiseMainWindow() override;
  void enableMainWindow() override;
  void destroyMainWindow() override;
  void startWindowDrag() override;
  void showSplash() override;
  void destroySplash() override;
  void installTrayIcon(const std::string& tip) override;
  void popUpTrayMenu() override;
  void attachMainWindowShadow() override;
  void delayPumping(int ms) override;

 private:
  void routeClicks();

  const app::StartupHooks& m_hooks;
  QtWindowPort m_port;
  QPointer<MainWindow> m_main;
  QPointer<MainWindow> m_dying;  // destroyed, deletion pending
  std::unique_ptr<app::MainWindowModel> m_model;
  QPointer<SplashWindow> m_splash;
  QSystemTrayIcon* m_tray = nullptr;
  std::unique_ptr<QMenu> m_menu;
  bool m_ended = false;
};

}  // namespace lanshu::ui
