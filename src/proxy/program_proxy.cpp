#include "proxy/program_proxy.h"

#include "base/log.h"
#include "proxy/proxy_message.h"
#include "text/gbk.h"
#include "text/split_text.h"

namespace lanshu::proxy {
namespace {

constexpr const char* kSection = "EXE";
constexpr const char* kKey = "lujing";

}  // namespace

std::string ProgramName(const std::string& path, char separator) {
  // Byte-wise from the end is safe: neither '/' nor '\' is ever the first byte of a GBK character,
  // but '\' can be the second, so the scan walks characters from the front.
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (path[i] == separator) start = i + 1;
  }
  return path.substr(start);
}

ProgramProxy::ProgramProxy(ProgramProxyParts parts) : m_parts(std::move(parts)) {}

ProgramRow ProgramProxy::makeRow(const std::string& path) const {
  ProgramRow row;
  row.name = ProgramName(path, m_parts.pathSeparator);
  row.status = text::gbk("未代理");
  row.path = path;
  if (m_parts.iconFor) row.icon = m_parts.iconFor(path);
  return row;
}

std::vector<ProgramRow> ProgramProxy::rows() const {
  std::lock_guard lock(m_mutex);
  return m_rows;
}

void ProgramProxy::show() {
  if (m_parts.view) m_parts.view->showRows(rows());
}

void ProgramProxy::showNetworkButton(tunnel::NetworkButton face) {
  m_parts.acceleration->networkButton.store(face);
  m_parts.status->showNetworkButton(face);
}

void ProgramProxy::LoadProgramList() {
  const std::string value = m_parts.settings->read(kSection, kKey, "");
  std::vector<ProgramRow> rows;
  for (const std::string& path : text::SplitText(value, "|")) rows.push_back(makeRow(path));
  {
    std::lock_guard lock(m_mutex);
    m_rows = rows;
  }
  show();
  for (const auto& row : rows) m_parts.sender->post(AddPathCommand(row.path));
}

void ProgramProxy::SaveProgramList() {
  std::string value;
  for (const auto& row : rows()) value += row.path + "|";
  if (!m_parts.settings->write(kSection, kKey, value)) {
    log::warning("proxy", "the program list could not be stored");
  }
}

void ProgramProxy::addProgram(const std::string& path) {
  if (path.empty()) return;
  {
    std::lock_guard lock(m_mutex);
    m_rows.push_back(makeRow(path));
  }
  show();
  m_parts.sender->post(AddPathCommand(path));
  SaveProgramList();
}

void ProgramProxy::removeSelectedProgram() {
  const int selected = m_parts.view ? m_parts.view->selectedRow() : -1;
  {
    std::lock_guard lock(m_mutex);
    if (selected < 0 || selected >= static_cast<int>(m_rows.size())) return;
    m_rows.erase(m_rows.begin() + selected);
  }
  show();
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
  if (outcome != SendOutcome::Acknowledged) {
    status.showStatus(outcome == SendOutcome::ToolAbsent ? text::gbk("代理失败：代理工具未运行")
                                                         : text::gbk("代理失败：代理工具未响应"));
    m_parts.acceleration->NetworkMode.store(tunnel::NetworkMode::Off);
    showNetworkButton(tunnel::NetworkButton::Start);
    return;
  }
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
    for (auto& row : m_rows) {
      row.status = text::gbk("未代理");
      row.proxyAddress.clear();
    }
  }
  show();
}

void ProgramProxy::onRefreshTick() {
  if (m_parts.acceleration->NetworkMode.load() == tunnel::NetworkMode::ProgramProxy)
    m_parts.sender->postRefresh(GetDataCommand());
}

void ProgramProxy::resendProxyLine(const nodes::NetworkNode& node) {
  if (m_parts.acceleration->NetworkMode.load() != tunnel::NetworkMode::ProgramProxy) return;
  m_parts.sender->post(AddProxyCommand(node.userName, node.password, node.address, node.port));
}

}  // namespace lanshu::proxy
