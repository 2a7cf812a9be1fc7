/*
 * Fake shell window for tests: each override appends one line naming the call, with its argument
 * where it has one, to the public calls vector in call order. destroyMainWindow also sets
 * destroyed, which ended() then reports.
 */
#pragma once
// A ShellWindow that records each call as one line, in order.

#include <string>
#include <vector>

#include "shell/shell_window.h"
#include "text/gbk.h"

namespace lanshu::testing {

class RecordingShellWindow : public shell::ShellWindow {
 public:
  void showMainWindow() override { calls.push_back("showMainWindow"); }
  void hideMainWindow() override { calls.push_back("hideMainWindow"); }
  void minimiseMainWindow() override { calls.push_back("minimiseMainWindow"); }
  void enableMainWindow() override { calls.push_back("enableMainWindow"); }
  void destroyMainWindow() override {
    calls.push_back("destroyMainWindow");
    destroyed = true;
  }
  bool ended() const override { return destroyed; }
  void startWindowDrag() override { calls.push_back("startWindowDrag"); }
  void showSplash() override { calls.push_back("showSplash"); }
  void destroySplash() override { calls.push_back("destroySplash"); }
  // The tip arrives in GBK and is turned into UTF-8, so the line reads like the others.
  void installTrayIcon(const std::string& tip) override { calls.push_back("installTrayIcon " + text::gbkToUtf8(tip)); }
  void popUpTrayMenu() override { calls.push_back("popUpTrayMenu"); }
  void attachMainWindowShadow() override { calls.push_back("attachMainWindowShadow"); }
  // Only records the delay, for example "delayPumping 250"; nothing waits here.
  void delayPumping(int ms) override { calls.push_back("delayPumping " + std::to_string(ms)); }

  std::vector<std::string> calls;
  bool destroyed = false;
};

}  // namespace lanshu::testing
