/*
 * Forwards the program proxy's three view calls to the main window through its port: the texts go
 * to the status label and the tray icon, and the button face goes to the shared network-button
 * routine.
 */
#include "shell/ui/program_proxy_window.h"

#include "shell/network_button.h"

namespace lanshu::ui {
namespace {

constexpr const char* kStatusLine = "标签_网络节点";
constexpr const char* kTrayIcon = "托盘图标";

}  // namespace

void ProgramProxyWindow::showStatus(const std::string& text) { m_port.setText(kStatusLine, text); }

void ProgramProxyWindow::showNetworkButton(tunnel::NetworkButton face) {
  shell::ShowNetworkButton(m_acceleration, m_port, face);
}

void ProgramProxyWindow::showTrayTip(const std::string& text) { m_port.setText(kTrayIcon, text); }

}  // namespace lanshu::ui
