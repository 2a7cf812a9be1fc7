/*
 * Keeps the list of programs sent through the proxy tool and drives the tool's start and stop. The
 * rows live in m_rows behind m_mutex. Adding a row notifies the optional view, posts the path to
 * the tool and saves the list; removing one notifies and saves. Starting posts every path, then
 * sends the proxy line, and only an acknowledgement sets the shared network mode to ProgramProxy.
 */
#include "proxy/program_proxy.h"

#include "base/log.h"
#include "proxy/proxy_message.h"
#include "text/gbk.h"

namespace lanshu::proxy {

ProgramProxy::ProgramProxy(ProgramProxyParts parts)
    : m_parts(std::move(parts)), m_rows(m_parts.pathSeparator, m_parts.iconFor) {}

std::vector<ProgramRow> ProgramProxy::rows() const {
  std::lock_guard lock(m_mutex);
  return m_rows.rows();
}

// The face is stored in the shared acceleration state and shown together, so both always name the
// same button face.
void ProgramProxy::showNetworkButton(tunnel::NetworkButton face) {
  m_parts.acceleration->networkButton.store(face);
  m_parts.status->showNetworkButton(face);
}

void ProgramProxy::LoadProgramList() {
  {
    std::lock_guard lock(m_mutex);
    m_rows.loadFrom(*m_parts.settings);
  }
  if (m_parts.view) m_parts.view->rowsReset();
  for (const auto& row : m_rows.rows()) m_parts.sender->post(AddPathCommand(row.path));
}

void ProgramProxy::SaveProgramList() {
  if (!m_rows.saveTo(*m_parts.settings)) log::warning("proxy", "the program list could not be stored");
}

void ProgramProxy::addProgram(const std::string& path) {
  int row = -1;
  {
    std::lock_guard lock(m_mutex);
    row = m_rows.add(path);
  }
  // A negative row means add took nothing in, so the view, the tool and the settings file are left
  // alone.
  if (row < 0) return;
  if (m_parts.view) m_parts.view->rowAppended(row);
  m_parts.sender->post(AddPathCommand(path));
  SaveProgramList();
}

void ProgramProxy::chooseProgram(int row) {
  std::lock_guard lock(m_mutex);
  m_rows.choose(row);
}

// The proxy tool is not told: it keeps the program until it ends.
void ProgramProxy::removeChosenProgram() {
  int removed = -1;
  {
    std::lock_guard lock(m_mutex);
    removed = m_rows.removeChosen();
  }
  if (removed < 0) return;
  if (m_parts.view) m_parts.view->rowRemoved(removed);
  SaveProgramList();
}

// Runs on the network page's start worker.
void ProgramProxy::StartProgramProxy() {
  ProgramProxyView& status = *m_parts.status;
  status.showStatus(text::gbk("正在执行代理..."));
  // The paths go first, in order; only the line's acknowledgement decides the start.
  for (const auto& row : rows()) m_parts.sender->post(AddPathCommand(row.path));
  const nodes::NetworkNode node = m_parts.nodes->currentNetworkNode();
  const SendOutcome outcome =
      m_parts.sender->send(AddProxyCommand(node.userName, node.password, node.address, node.port));
  // Any outcome but an acknowledgement undoes the start: the mode goes back to Off with the Start
  // face. ToolAbsent gets the first text, and every other outcome gets the second.
  if (outcome != SendOutcome::Acknowledged) {
    status.showStatus(outcome == SendOutcome::ToolAbsent ? text::gbk("代理失败：代理工具未运行")
                                                         : text::gbk("代理失败：代理工具未响应"));
    m_parts.acceleration->NetworkMode.store(tunnel::NetworkMode::Off);
    showNetworkButton(tunnel::NetworkButton::Start);
    return;
  }
  // Without a probe, the latency shown is 0.
  const int latency = m_parts.probe ? m_parts.probe(node.address) : 0;
  status.showStatus(text::gbk("代理成功！ 延迟：") + std::to_string(latency));
  m_parts.acceleration->NetworkMode.store(tunnel::NetworkMode::ProgramProxy);
  showNetworkButton(tunnel::NetworkButton::Stop);
  status.showTrayTip(text::gbk("加速成功！ 加速线路：") + node.name);
}

void ProgramProxy::StopProgramProxy() {
  showNetworkButton(tunnel::NetworkButton::Start);
  m_parts.acceleration->NetworkMode.store(tunnel::NetworkMode::Off);
  {
    std::lock_guard lock(m_mutex);
    m_rows.resetStatus();
  }
  if (m_parts.view) m_parts.view->rowsChanged();
}

// This tick and resendProxyLine act only while the mode is ProgramProxy, which only an
// acknowledged StartProgramProxy sets.
void ProgramProxy::onRefreshTick() {
  if (m_parts.acceleration->NetworkMode.load() == tunnel::NetworkMode::ProgramProxy)
    m_parts.sender->postRefresh(GetDataCommand());
}

void ProgramProxy::resendProxyLine(const nodes::NetworkNode& node) {
  if (m_parts.acceleration->NetworkMode.load() != tunnel::NetworkMode::ProgramProxy) return;
  m_parts.sender->post(AddProxyCommand(node.userName, node.password, node.address, node.port));
}

}  // namespace lanshu::proxy
