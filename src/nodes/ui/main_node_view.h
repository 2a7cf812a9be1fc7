#pragma once
// The node lines of the main window over its window port: the game page's node label and start
// button, the network page's node labels, latency label and program proxy mode button.
//
// Thread: as port::WindowPort (calls from any thread reach the UI thread in order).

#include <functional>

#include "nodes/node_views.h"
#include "port/window_port.h"

namespace lanshu::ui {

class MainNodeLines : public nodes::MainNodeView {
 public:
  // `programProxyMode`: whether the network page's chosen mode is "指定程序" (the shell's model
  // state; nothing is read back from the button). Empty: never.
  explicit MainNodeLines(port::WindowPort& mainWindow, std::function<bool()> programProxyMode = {})
      : m_port(mainWindow), m_programProxyMode(std::move(programProxyMode)) {}

  void showGameNodeLine(const std::string& text) override;
  void enableStart(bool enabled) override;
  void showNetworkNode(const std::string& name) override;
  void showNetworkDelay(const std::string& text) override;
  bool programProxyMode() override;
  void postTask(std::function<void()> task) override { m_port.postTask(std::move(task)); }

 private:
  port::WindowPort& m_port;
  std::function<bool()> m_programProxyMode;
};

}  // namespace lanshu::ui
