#include "shell/ui/app_shell.h"

#include <QApplication>
#include <QCursor>
#include <QThread>
#include <QMenu>
#include <QSystemTrayIcon>

#include "shell/click_routes.h"
#include "port/delay_pumping.h"
#include "widgets/skin.h"
#include "shell/ui/splash_window.h"
#include "base/log.h"
#include "widgets/shadow_window.h"
#include "text/gbk.h"

namespace lanshu::ui {

AppShell::AppShell(const shell::StartupHooks& hooks, session::ClientState& state) : m_hooks(hooks) {
  port::setMessagePump({[] { return QThread::currentThread() == QCoreApplication::instance()->thread(); },
                       [] { QCoreApplication::processEvents(QEventLoop::AllEvents); }});
  m_main = new MainWindow();
  m_port.addWindow(m_main);
  m_model = std::make_unique<shell::MainWindowModel>(m_port, *this, state.acceleration, state.currentGame);
  m_main->setFreeSpotHandler([this] { m_model->onFreeSpotPressed(); });
  connect(m_main, &MainWindow::clicked, this, [](const QString& name) { shell::DispatchClick(name.toStdString()); });
  routeClicks();

  m_tray = new QSystemTrayIcon(programIcon(), this);
  m_tray->setObjectName("托盘图标");
  m_port.addControl(m_tray);
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    int kind = 0;
    if (reason == QSystemTrayIcon::Trigger) kind = 1;
    if (reason == QSystemTrayIcon::DoubleClick) kind = 2;
    if (reason == QSystemTrayIcon::Context) kind = 3;
    shell::OnTrayEvent(kind, *this);
  });
  m_menu = std::make_unique<QMenu>();
  m_menu->setObjectName("托盘菜单");
  m_menu->setFont(uiFont(13));
  const std::pair<const char*, shell::TrayMenuItem> items[] = {{"显示窗口", shell::TrayMenuItem::ShowWindow},
                                                             {"停止加速", shell::TrayMenuItem::StopAcceleration},
                                                             {"退出程序", shell::TrayMenuItem::Exit}};
  for (const auto& [label, item] : items) {
    const shell::TrayMenuItem which = item;
    m_menu->addAction(QString::fromUtf8(label), this,
                      [this, which] { shell::OnTrayMenu(which, m_hooks, *this, m_port); });
  }
}

AppShell::~AppShell() {
  delete m_splash.data();
  delete m_main.data();
  delete m_dying.data();
}

void AppShell::routeClicks() {
  shell::MainWindowModel& m = *m_model;
  shell::SetClickHandler("超级按钮_游戏", [&m] { m.onGameNavigation(); });
  shell::SetClickHandler("超级按钮_网络", [&m] { m.onNetworkNavigation(); });
  shell::SetClickHandler("超级按钮_退回", [&m] { m.onBack(); });
  shell::SetClickHandler("超级按钮_客服2", [&m] { m.onModePanelButton(); });
  for (int k = 1; k <= 4; ++k) {
    shell::SetClickHandler("超级按钮_模式" + std::to_string(k), [&m, k] { m.SelectMode(k); });
  }
  shell::SetClickHandler("超级按钮_网络全局模式", [&m] { m.onNetworkModeButton(0); });
  shell::SetClickHandler("超级按钮_网络国外模式", [&m] { m.onNetworkModeButton(1); });
  shell::SetClickHandler("超级按钮_网络制定程序", [&m] { m.onNetworkModeButton(2); });
  shell::SetClickHandler("超级按钮_自动IP设置", [&m] { m.onAutoIpSettings(); });
  shell::SetClickHandler("超级按钮_自动IP确定", [&m] { m.onAutoIpConfirm(); });
  shell::SetClickHandler("超级按钮_关闭", [&m] { m.onClose(); });
  shell::SetClickHandler("超级按钮_最小化", [&m] { m.onMinimise(); });
}

void AppShell::start() {
  // Designed visible and disabled: start-up enables it when it is done.
  m_main->setEnabled(false);
  m_main->show();
  shell::OnMainWindowCreated(m_hooks, *this);
}

void AppShell::showMainWindow() {
  if (!m_main) return;
  if (m_main->isMinimized()) m_main->showNormal();
  m_main->show();
  m_main->raise();
  m_main->activateWindow();
}

void AppShell::hideMainWindow() {
  if (m_main) m_main->hide();
}

void AppShell::minimiseMainWindow() {
  if (m_main && m_main->isVisible()) m_main->showMinimized();
}

void AppShell::enableMainWindow() {
  if (m_main) m_main->setEnabled(true);
}

void AppShell::destroyMainWindow() {
  if (m_ended) return;
  m_ended = true;
  shell::OnMainWindowDestroyed(m_hooks);
  if (m_tray) m_tray->hide();
  // The request may come from one of the window's own click handlers: the window goes once the
  // handler has returned (or with the shell when no event loop runs any more).
  if (m_main) {
    m_main->hide();
    m_main->deleteLater();
    m_dying = m_main;
    m_main = nullptr;
  }
  log::info("shell", "main window destroyed; ending");
  QCoreApplication::exit(0);
}

void AppShell::startWindowDrag() {
  if (m_main) m_main->startDrag();
}

void AppShell::showSplash() {
  if (!m_splash) m_splash = new SplashWindow();
  m_splash->show();
}

void AppShell::destroySplash() { delete m_splash.data(); }

void AppShell::installTrayIcon(const std::string& tip) {
  m_tray->setToolTip(QString::fromStdString(text::gbkToUtf8(tip)));
  m_tray->show();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) log::info("shell", "no system tray on this desktop");
}

void AppShell::popUpTrayMenu() { m_menu->popup(QCursor::pos()); }

void AppShell::attachMainWindowShadow() {
  if (m_main) shadow::AttachShadow(m_main, shadow::Rgb(130, 130, 130), 3);
}

void AppShell::delayPumping(int ms) {
  port::DelayPumping(ms);
}

}  // namespace lanshu::ui
