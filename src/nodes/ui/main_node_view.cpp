/*
 * Writes the node rules' output onto the main window's named controls through its window port,
 * which delivers each call to the UI thread in order; no control is read back.
 */
#include "nodes/ui/main_node_view.h"

#include "nodes/ui/node_controls.h"
#include "text/gbk.h"

namespace lanshu::ui {

namespace names = nodes::controls;

void MainNodeLines::showGameNodeLine(const std::string& text) { m_port.setText(names::kGameNodeInfo, text); }

void MainNodeLines::enableStart(bool enabled) { m_port.setEnabled(names::kStartAcceleration, enabled); }

void MainNodeLines::showNetworkNode(const std::string& name) {
  m_port.setText(names::kNetworkNode, text::gbk("当前节点：") + name);
  m_port.setText(names::kNetworkNodeName, name);
}

void MainNodeLines::showNetworkDelay(const std::string& text) { m_port.setText(names::kNetworkDelay, text); }

// An empty callback counts as false, so the mode stays off unless the shell supplied one.
bool MainNodeLines::programProxyMode() { return m_programProxyMode && m_programProxyMode(); }

}  // namespace lanshu::ui
