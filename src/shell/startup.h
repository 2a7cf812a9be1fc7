#pragma once
// The life cycle of the client: the start checks, the steps that run when the main window has been
// created, the tray icon's events and menu, and the clean-up when the main window goes.
//
// The steps that belong to other areas (catalogue, game list, version check, announcements,
// program list, hang-up, route deletion) are hooks: an empty hook is a stand-in that does nothing,
// and each area sets its hook in the program's wiring (src/main/), which owns the hooks.
//
// Thread: the UI thread, every step one after the other.

#include <functional>
#include <string>

#include "shell/shell_window.h"
#include "port/window_port.h"

namespace lanshu::shell {

struct StartupHooks {
  // StartProgram.
  std::function<bool()> acquireSingleInstance;  // false: another instance runs
  std::function<bool()> hasInternet;            // the connectivity test

  // OnMainWindowCreated, in the order they run.
  std::function<void()> setBackEndHost;              // step 1
  std::function<void()> downloadCatalogue;           // step 4
  std::function<void()> createProgramIconList;       // step 5
  std::function<void()> loadMyGames;                 // step 6
  std::function<bool()> drawGameList;                // step 7; false: catalogue unusable, the program ends
  std::function<void()> obtainServiceInfo;           // step 8
  std::function<std::string()> announcementText;     // step 10
  // Step 11, given the version of this client (known from step 8 on); false: a newer version, the
  // program ends.
  std::function<bool(const std::string& clientVersion)> checkVersion;
  std::function<void(const std::string&)> fillAnnouncements;  // step 12
  std::function<void()> loadProgramList;             // step 13 (and its announcement to the proxy tool)

  // OnMainWindowDestroyed, in order. The workers stop first, so that none dials, probes or writes
  // to a window after the clean-up (or while the windows go).
  std::function<void()> stopWorkers;
  std::function<void()> hangUpTunnel;
  std::function<void()> applyRouteDeletion;

  // The tray's "停止加速": stops what runs; false when nothing was running.
  std::function<bool()> stopAccelerationFromTray;
};

// What StartProgram decided.
enum class StartDecision {
  LoadMainWindow,    // go on: create the main window and run the event loop
  AlreadyRunning,    // the refusal was shown; exit 0 without a window
  NoConnection,      // "连接服务器失败！" was shown; exit 0
};

// Steps 1 and 2 of the start: single instance, then connectivity. Message boxes go through `boxes`
// (a port that needs no main window).
StartDecision StartProgram(const StartupHooks& hooks, port::WindowPort& boxes);

// Steps 1 to 16, run once when the main window exists (visible, disabled).
void OnMainWindowCreated(const StartupHooks& hooks, ShellWindow& window);

// Workers stopped and joined, hang-up, then route deletion: on every end of the program.
void OnMainWindowDestroyed(const StartupHooks& hooks);

// What the tray icon reports.
enum class TrayEvent {
  LeftRelease = 1,
  LeftDoubleClick = 2,
  RightRelease = 3,  // or the context-menu key
};
void OnTrayEvent(TrayEvent event, ShellWindow& window);

// The tray menu's items, in order: "显示窗口", "停止加速", "退出程序".
enum class TrayMenuItem { ShowWindow, StopAcceleration, Exit };
void OnTrayMenu(TrayMenuItem item, const StartupHooks& hooks, ShellWindow& window, port::WindowPort& port);

// "停止加速" from the tray: the hook stops what runs; with nothing running, "您还未加速！".
void StopAccelerationFromTray(const StartupHooks& hooks, port::WindowPort& port);

// GBK texts of the shell.
std::string ProgramTitle();  // "岚枢网游加速器": window title and tray tip

}  // namespace lanshu::shell
