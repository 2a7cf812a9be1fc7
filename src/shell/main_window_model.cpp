#include "shell/main_window_model.h"

#include "shell/main_window_layout.h"
#include "base/log.h"
#include "text/gbk.h"

namespace lanshu::shell {
namespace {

const char* const kGameNav = "超级按钮_游戏";
const char* const kNetworkNav = "超级按钮_网络";
const char* const kModePanel = "外形框_模式选择";

struct Mode {
  const char* button;
  const char* name;
  int strategy;
};
const Mode kModes[] = {
    {"超级按钮_模式1", "模式一", 1},
    {"超级按钮_模式2", "模式二", 3},
    {"超级按钮_模式3", "模式三", 7},
    {"超级按钮_模式4", "模式四", 10},
};

const char* const kNetworkModes[] = {"超级按钮_网络全局模式", "超级按钮_网络国外模式", "超级按钮_网络制定程序"};

}  // namespace

Page MainWindowModel::currentPage() { return static_cast<Page>(m_port.page(kTabControl)); }

void MainWindowModel::selectPage(Page page) {
  m_port.setPage(kTabControl, static_cast<int>(page));
  log::debug("window", std::string("page ") + PageNameUtf8(page));
}

bool MainWindowModel::networkBusyOrRunning() {
  const std::string button = "超级按钮_启动代理";
  return !m_port.isEnabled(button) || m_port.picture(button) != kStartProxyPicture;
}

void MainWindowModel::onGameNavigation() {
  if (currentPage() == Page::Accelerating) return;
  if (networkBusyOrRunning()) {
    m_port.messageBox(text::gbk("请先断开网络加速再打开游戏加速！"), "");
    return;
  }
  selectPage(m_acceleration.GameAccelerationActive.load() ? Page::Success : Page::Games);
  m_port.setEnabled(kGameNav, false);
  m_port.setEnabled(kNetworkNav, true);
}

void MainWindowModel::onNetworkNavigation() {
  const Page page = currentPage();
  if (page == Page::Accelerating || page == Page::Success) {
    m_port.messageBox(text::gbk("请先断开游戏加速再打开网络加速！"), "");
    return;
  }
  m_currentGame.leave();
  selectPage(Page::Network);
  m_port.setEnabled(kGameNav, true);
  m_port.setEnabled(kNetworkNav, false);
}

void MainWindowModel::onBack() {
  m_currentGame.leave();
  selectPage(Page::Games);
}

void MainWindowModel::onModePanelButton() {
  m_port.setPosition(kModePanel, 240, 243);
  m_port.setVisible(kModePanel, !m_port.isVisible(kModePanel));
}

void MainWindowModel::SelectMode(int mode) {
  if (mode < 1 || mode > 4) return;
  for (int i = 0; i < 4; ++i) m_port.setChecked(kModes[i].button, i == mode - 1);
  m_port.setVisible(kModePanel, false);
  const Mode& chosen = kModes[mode - 1];
  m_port.setText("标签_网络模式名称", text::gbk(chosen.name));
  m_acceleration.NetworkVpnStrategy.store(chosen.strategy);
}

void MainWindowModel::onNetworkModeButton(int which) {
  if (which < 0 || which > 2) return;
  for (int i = 0; i < 3; ++i) m_port.setChecked(kNetworkModes[i], i == which);
  const bool program = which == 2;
  m_port.setVisible("外形框_网络VPN加速", !program);
  m_port.setVisible("超级按钮_添加程序", program);
  m_port.setVisible("超级按钮_删除程序", program);
  if (!program) m_port.setText("标签_加速模式", text::gbk(which == 0 ? "全局加速" : "国外加速"));
}

void MainWindowModel::onAutoIpSettings() {
  const std::string panel = "外形框_自动IP设置";
  m_port.setVisible(panel, !m_port.isVisible(panel));
}

void MainWindowModel::onAutoIpConfirm() { m_port.setVisible("外形框_自动IP设置", false); }

void MainWindowModel::onClose() { m_window.hideMainWindow(); }

void MainWindowModel::onMinimise() { m_window.minimiseMainWindow(); }

void MainWindowModel::onFreeSpotPressed() {
  m_window.startWindowDrag();
  m_port.setVisible(kModePanel, false);
}

}  // namespace lanshu::shell
