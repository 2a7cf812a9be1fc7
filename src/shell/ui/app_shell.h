#pragma once
// The client's windows put together: the main window, the WindowPort over it, the page it shows
// (model state), the splash, the tray icon with its menu, the main window's shadow, and the
// buttons' clicks connected to the window's rules. It is the ShellWindow that the start-up and
// tray routines drive.
//
// Thread: the UI thread.

#include <QObject>
#include <QPointer>
#include <memory>

#include "session/client_state.h"
#include "shell/main_window_model.h"
#include "shell/pages.h"
#include "shell/shell_window.h"
#include "shell/startup.h"
#include "shell/ui/main_window.h"
#include "widgets/qt_message_pump.h"
#include "widgets/qt_window_port.h"

class QMenu;
class QSystemTrayIcon;

namespace lanshu::ui {

class SplashWindow;

class AppShell : public QObject, public shell::ShellWindow {
  Q_OBJECT
 public:
  AppShell(const shell::StartupHooks& hooks, session::FrontEndState& state);
  ~AppShell() override;

  MainWindow* mainWindow() const { return m_main.data(); }
  QtWindowPort& port() { return m_port; }
  // Keeps the windows serviced while the UI thread waits (DelayPumping, AwaitPumping).
  port::MessagePump& messagePump() { return m_pump; }
  // The page the main window shows: every change of page goes through it, and the rules ask it
  // (never the tab control) which page is up.
  shell::ShownPage& shownPage() { return m_shownPage; }
  shell::MainWindowModel& model() { return *m_model; }
  // The client's acceleration state, which the window's rules keep (the chosen network mode, ...).
  tunnel::AccelerationState& acceleration() { return m_acceleration; }
  QSystemTrayIcon* trayIcon() const { return m_tray; }
  QMenu* trayMenu() const { return m_menu.get(); }
  // True once the main window has been destroyed (the program ends).
  bool ended() const override { return m_ended; }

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
  void wireClicks();

  const shell::StartupHooks& m_hooks;
  tunnel::AccelerationState& m_acceleration;
  QtMessagePump m_pump;
  QtWindowPort m_port;
  shell::ShownPage m_shownPage{m_port};
  QPointer<MainWindow> m_main;
  QPointer<MainWindow> m_dying;  // destroyed, deletion pending
  std::unique_ptr<shell::MainWindowModel> m_model;
  QPointer<SplashWindow> m_splash;
  QSystemTrayIcon* m_tray = nullptr;
  std::unique_ptr<QMenu> m_menu;
  bool m_ended = false;
};

}  // namespace lanshu::ui
