/*
 * Runs the client's life cycle: the checks before any window, the numbered start steps once the
 * main window exists, the tray handlers and the clean-up at the end. Other areas' work arrives as
 * StartupHooks members; an empty hook is skipped, and an empty check hook counts as passed. Steps
 * 7 and 11 can end the program by destroying the splash and the main window, and after the waiting
 * steps 4 and 8 the start stops quietly if the window has already ended.
 */
#include "shell/startup.h"

#include "base/log.h"
#include "text/gbk.h"
#include "web/version_check.h"

namespace lanshu::shell {
namespace {

template <typename F>
void run(const F& hook) {
  // An empty std::function is skipped, since calling it would throw std::bad_function_call.
  if (hook) hook();
}

}  // namespace

std::string ProgramTitle() { return text::gbk("岚枢网游加速器"); }

StartDecision StartProgram(const StartupHooks& hooks, port::WindowPort& boxes) {
  // The single-instance check comes first, so a second copy never tests connectivity.
  if (hooks.acquireSingleInstance && !hooks.acquireSingleInstance()) {
    log::info("startup", "another instance is running");
    boxes.messageBox(text::gbk("已经运行，请不要重复运行！"), text::gbk("提示"));
    return StartDecision::AlreadyRunning;
  }
  if (hooks.hasInternet && !hooks.hasInternet()) {
    log::warning("startup", "connectivity test failed");
    boxes.messageBox(text::gbk("连接服务器失败！"), "");
    return StartDecision::NoConnection;
  }
  return StartDecision::LoadMainWindow;
}

void OnMainWindowCreated(const StartupHooks& hooks, ShellWindow& window) {
  run(hooks.setBackEndHost);                 // 1
  window.showSplash();                       // 2 (the splash attaches its own shadow)
  window.installTrayIcon(ProgramTitle());    // 3
  run(hooks.downloadCatalogue);              // 4
  // The requests of steps 4 and 8 keep the windows serviced while they wait: the tray's exit may
  // have ended the program meanwhile, and then nothing more is loaded or shown.
  if (window.ended()) return;
  run(hooks.createProgramIconList);          // 5
  run(hooks.loadMyGames);                    // 6
  if (hooks.drawGameList && !hooks.drawGameList()) {  // 7
    log::error("startup", "the game catalogue is unusable; ending");
    window.destroySplash();
    window.destroyMainWindow();
    return;
  }
  // The client version is taken at step 8 and handed to the version check at step 11.
  const std::string clientVersion = web::kClientVersion;  // 8
  run(hooks.obtainServiceInfo);
  if (window.ended()) return;
  window.attachMainWindowShadow();           // 9
  std::string announcements;                 // 10
  if (hooks.announcementText) announcements = hooks.announcementText();
  if (hooks.checkVersion && !hooks.checkVersion(clientVersion)) {  // 11
    log::info("startup", "a newer version exists; ending");
    window.destroySplash();
    window.destroyMainWindow();
    return;
  }
  if (hooks.fillAnnouncements) hooks.fillAnnouncements(announcements);  // 12
  run(hooks.loadProgramList);                // 13
  window.destroySplash();                    // 14
  // The one-second wait keeps events handled before the window is enabled.
  window.delayPumping(1000);                 // 15
  window.enableMainWindow();                 // 16
  log::info("startup", "main window ready");
}

void OnMainWindowDestroyed(const StartupHooks& hooks) {
  run(hooks.stopWorkers);
  run(hooks.hangUpTunnel);
  run(hooks.applyRouteDeletion);
}

void OnTrayEvent(TrayEvent event, ShellWindow& window) {
  switch (event) {
    case TrayEvent::LeftDoubleClick:
      window.showMainWindow();
      break;
    case TrayEvent::RightRelease:
      window.popUpTrayMenu();
      break;
    case TrayEvent::LeftRelease:
      // A single left release does nothing; only a double click shows the window.
      break;
  }
}

void StopAccelerationFromTray(const StartupHooks& hooks, port::WindowPort& port) {
  // Without a hook the tray reports that nothing was accelerating.
  const bool stopped = hooks.stopAccelerationFromTray && hooks.stopAccelerationFromTray();
  if (!stopped) port.messageBox(text::gbk("您还未加速！"), "");
}

void OnTrayMenu(TrayMenuItem item, const StartupHooks& hooks, ShellWindow& window, port::WindowPort& port) {
  switch (item) {
    case TrayMenuItem::ShowWindow:
      window.showMainWindow();
      break;
    case TrayMenuItem::StopAcceleration:
      StopAccelerationFromTray(hooks, port);
      break;
    case TrayMenuItem::Exit:
      // Exit goes through the window's destruction, so OnMainWindowDestroyed runs as on any other
      // end.
      window.destroyMainWindow();
      break;
  }
}

}  // namespace lanshu::shell
