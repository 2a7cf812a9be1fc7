/*
 * Builds the client's windows and connects them to the shell's routines. The constructor makes the
 * main window, registers it and the tray icon with the port, creates the model over the port and
 * the shown page, and routes the window's clicks to the model and the tray's events and menu
 * actions to shell::OnTrayEvent and shell::OnTrayMenu. After start(), the start-up and tray
 * routines drive the window only through the ShellWindow overrides below. destroyMainWindow runs
 * once and ends the event loop; the destructor deletes whatever windows are still alive.
 */
#include "shell/ui/app_shell.h"

#include <QApplication>
#include <QCursor>
#include <QThread>
#include <QMenu>
#include <QSystemTrayIcon>

#include "base/log.h"
#include "port/delay_pumping.h"
#include "shell/main_window_layout.h"
#include "shell/shell_controls.h"
#include "shell/ui/splash_window.h"
#include "text/gbk.h"
#include "widgets/on_click.h"
#include "widgets/shadow_window.h"
#include "widgets/skin.h"

namespace lanshu::ui {

namespace controls = shell::controls;

AppShell::AppShell(const shell::StartupHooks& hooks, session::FrontEndState& state)
    : m_hooks(hooks), m_acceleration(state.acceleration) {
  m_main = new MainWindow();
  m_port.addWindow(m_main);
  // The model must exist before wireClicks, because every click handler binds a reference to
  // *m_model.
  m_model = std::make_unique<shell::MainWindowModel>(m_port, m_shownPage, *this, state.acceleration, state.currentGame);
  m_main->setFreeSpotHandler([this] { m_model->onFreeSpotPressed(); });
  wireClicks();

  m_tray = new QSystemTrayIcon(programIcon(), this);
  m_tray->setObjectName(controls::kTrayIcon);
  m_port.addControl(m_tray);
  // Any other activation reason, such as a middle click, is ignored.
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) shell::OnTrayEvent(shell::TrayEvent::LeftRelease, *this);
    if (reason == QSystemTrayIcon::DoubleClick) shell::OnTrayEvent(shell::TrayEvent::LeftDoubleClick, *this);
    if (reason == QSystemTrayIcon::Context) shell::OnTrayEvent(shell::TrayEvent::RightRelease, *this);
  });
  // The menu has no Qt parent; the unique_ptr owns it.
  m_menu = std::make_unique<QMenu>();
  m_menu->setObjectName(controls::kTrayMenu);
  m_menu->setFont(uiFont(13));
  const std::pair<const char*, shell::TrayMenuItem> items[] = {{"显示窗口", shell::TrayMenuItem::ShowWindow},
                                                             {"停止加速", shell::TrayMenuItem::StopAcceleration},
                                                             {"退出程序", shell::TrayMenuItem::Exit}};
  for (const auto& [label, item] : items) {
    // A structured binding cannot be captured by a lambda before C++20, so the item is copied into
    // a plain variable first.
    const shell::TrayMenuItem which = item;
    m_menu->addAction(QString::fromUtf8(label), this,
                      [this, which] { shell::OnTrayMenu(which, m_hooks, *this, m_port); });
  }
}

AppShell::~AppShell() {
  // A QPointer is null once its object is gone, so these deletes do nothing for windows that were
  // already deleted; m_dying covers a deleteLater that never ran because the event loop had
  // stopped.
  delete m_splash.data();
  delete m_main.data();
  delete m_dying.data();
}

// The window's own buttons, connected for as long as the shell lives (the model is its).
void AppShell::wireClicks() {
  // The handlers capture the model by reference, which is valid for as long as the shell owns it;
  // `this` is passed to OnClick as the context object.
  shell::MainWindowModel& m = *m_model;
  const auto on = [this](const char* control, std::function<void()> handler) {
    OnClick(m_port, control, this, std::move(handler));
  };
  on(controls::kGameNavigation, [&m] { m.onGameNavigation(); });
  on(controls::kNetworkNavigation, [&m] { m.onNetworkNavigation(); });
  on(controls::kBack, [&m] { m.onBack(); });
  on(controls::kModePanelButton, [&m] { m.onModePanelButton(); });
  // k runs from 1 to 4 but indexes from 0: the first mode button selects mode 1.
  for (int k = 1; k <= 4; ++k) on(controls::kModeButtons[k - 1], [&m, k] { m.SelectMode(k); });
  for (int which = 0; which < 3; ++which) {
    on(controls::kNetworkModeButtons[which], [&m, which] { m.onNetworkModeButton(which); });
  }
  on(controls::kAutoIpSettings, [&m] { m.onAutoIpSettings(); });
  on(controls::kAutoIpConfirm, [&m] { m.onAutoIpConfirm(); });
  on(controls::kClose, [&m] { m.onClose(); });
  on(controls::kMinimise, [&m] { m.onMinimise(); });
}

void AppShell::start() {
  // Designed visible and disabled: start-up enables it when it is done.
  m_main->setEnabled(false);
  m_main->show();
  shell::OnMainWindowCreated(m_hooks, *this);
}

void AppShell::showMainWindow() {
  if (!m_main) return;
  // A plain show() does not restore a minimised window, so showNormal() comes first; raise and
  // activate then bring it to the front.
  if (m_main->isMinimized()) m_main->showNormal();
  m_main->show();
  m_main->raise();
  m_main->activateWindow();
}

void AppShell::hideMainWindow() {
  if (m_main) m_main->hide();
}

void AppShell::minimiseMainWindow() {
  // The visibility check keeps a window hidden in the tray from reappearing as a minimised window.
  if (m_main && m_main->isVisible()) m_main->showMinimized();
}

void AppShell::enableMainWindow() {
  if (m_main) m_main->setEnabled(true);
}

void AppShell::destroyMainWindow() {
  // A second call returns at once, so the hook, the log line and the exit each run only once.
  if (m_ended) return;
  m_ended = true;
  shell::OnMainWindowDestroyed(m_hooks);
  if (m_tray) m_tray->hide();
  // The request may come from one of the window's own click handlers: the window goes once the
  // handler has returned (or with the shell when no event loop runs any more).
  if (m_main) {
    m_main->hide();
    m_main->deleteLater();
    // The window is deleted later, so m_dying holds it for the destructor in case no event loop
    // runs to perform the deletion.
    m_dying = m_main;
    m_main = nullptr;
  }
  log::info("shell", "main window destroyed; ending");
  // This only asks the event loop to return 0; the call itself returns to the caller.
  QCoreApplication::exit(0);
}

void AppShell::startWindowDrag() {
  if (m_main) m_main->startDrag();
}

void AppShell::showSplash() {
  // The splash is created on first use, and again if destroySplash has deleted it.
  if (!m_splash) m_splash = new SplashWindow();
  m_splash->show();
}

void AppShell::destroySplash() { delete m_splash.data(); }

void AppShell::installTrayIcon(const std::string& tip) {
  // The tooltip arrives in GBK and is converted to UTF-8 for Qt.
  m_tray->setToolTip(PlainToolTip(QString::fromStdString(text::gbkToUtf8(tip))));
  m_tray->show();
  // With no tray available, the only effect is the log line; the icon's show() has already been
  // called.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) log::info("shell", "no system tray on this desktop");
}

void AppShell::popUpTrayMenu() { m_menu->popup(QCursor::pos()); }

void AppShell::attachMainWindowShadow() {
  if (m_main) shadow::AttachShadow(m_main, shadow::Rgb(130, 130, 130), 3);
}

void AppShell::delayPumping(int ms) { port::DelayPumping(m_pump, ms); }

}  // namespace lanshu::ui
