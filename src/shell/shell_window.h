#pragma once
// What the start-up, tray and window rules need of the windows themselves (not of one control):
// showing, hiding and ending the main window, the splash, the tray icon and the shadow. The Qt
// layer implements it; tests record the calls.
//
// Thread: the UI thread only.

#include <string>

namespace lanshu::shell {

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;

  virtual void showMainWindow() = 0;      // visible and in its normal state, same place and page
  virtual void hideMainWindow() = 0;      // to the tray; the program keeps running
  virtual void minimiseMainWindow() = 0;  // nothing while the window is hidden
  virtual void enableMainWindow() = 0;
  // Ends the program: the window goes, OnMainWindowDestroyed runs, the event loop ends.
  virtual void destroyMainWindow() = 0;
  // True once destroyMainWindow has run (the tray's exit may run while start-up waits).
  virtual bool ended() const = 0;
  // Moves the window with the mouse as if its caption had been grabbed.
  virtual void startWindowDrag() = 0;

  virtual void showSplash() = 0;
  virtual void destroySplash() = 0;
  // The tray icon with the program icon and the given tip (GBK).
  virtual void installTrayIcon(const std::string& tip) = 0;
  virtual void popUpTrayMenu() = 0;
  // The main window's drop shadow (colour 130, 130, 130, size 3).
  virtual void attachMainWindowShadow() = 0;
  // Waits `ms` milliseconds while the window keeps handling its events.
  virtual void delayPumping(int ms) = 0;
};

}  // namespace lanshu::shell
