/*
 * Carries out the main window's click rules through the port, the shown-page state, the shell
 * window and the shared acceleration state. Navigation checks the current page and the network
 * button's state before changing page and swapping which navigation button is enabled. The panels
 * are shown or hidden only through showModePanel and showAutoIpPanel, which keep the flag and the
 * widget's visibility together.
 */
#include "shell/main_window_model.h"

#include "shell/main_window_layout.h"
#include "shell/shell_controls.h"
#include "text/gbk.h"

namespace lanshu::shell {
namespace {

using namespace controls;
const char* const kGameNav = kGameNavigation;
const char* const kNetworkNav = kNetworkNavigation;

}  // namespace

bool MainWindowModel::networkBusyOrRunning() const {
  // Busy and Stop both count, so only the start face means the network side is idle.
  return m_acceleration.networkButton.load() != tunnel::NetworkButton::Start;
}

void MainWindowModel::onGameNavigation() {
  // While a game acceleration is being set up, the click is ignored without a message.
  if (currentPage() == Page::Accelerating) return;
  if (networkBusyOrRunning()) {
    m_port.messageBox(text::gbk("请先断开网络加速再打开游戏加速！"), "");
    return;
  }
  // A game acceleration that is already active goes back to its success page rather than the list.
  m_shownPage.show(m_acceleration.GameAccelerationActive.load() ? Page::Success : Page::Games);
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
  m_shownPage.show(Page::Network);
  m_port.setEnabled(kGameNav, true);
  m_port.setEnabled(kNetworkNav, false);
}

void MainWindowModel::onBack() {
  m_currentGame.leave();
  m_shownPage.show(Page::Games);
}

void MainWindowModel::onModePanelButton() {
  m_port.setPosition(kModePanel, 240, 243);
  showModePanel(!m_modePanelShown);
}

void MainWindowModel::SelectMode(int mode) {
  // Modes outside 1..4 are ignored; mode 3, for example, checks kModeButtons[2] and takes
  // kAccelerationModes[2].
  if (mode < 1 || mode > 4) return;
  for (int i = 0; i < 4; ++i) m_port.setChecked(kModeButtons[i], i == mode - 1);
  showModePanel(false);
  const tunnel::AccelerationMode& chosen = tunnel::kAccelerationModes[mode - 1];
  m_port.setText(kNetworkModeName, text::gbk(chosen.name));
  m_acceleration.NetworkVpnStrategy.store(chosen.strategy);
}

void MainWindowModel::onNetworkModeButton(int which) {
  if (which < 0 || which > 2) return;
  for (int i = 0; i < 3; ++i) m_port.setChecked(kNetworkModeButtons[i], i == which);
  m_acceleration.selectedNetworkMode.store(static_cast<tunnel::NetworkModeButton>(which));
  // The program mode (2) hides the VPN panel, shows the add and remove buttons and leaves the mode
  // label as it was.
  const bool program = which == 2;
  m_port.setVisible(kNetworkVpnPanel, !program);
  m_port.setVisible(kAddProgram, program);
  m_port.setVisible(kRemoveProgram, program);
  if (!program) m_port.setText(kAccelerationModeName, text::gbk(which == 0 ? "全局加速" : "国外加速"));
}

void MainWindowModel::onAutoIpSettings() { showAutoIpPanel(!m_autoIpPanelShown); }

void MainWindowModel::onAutoIpConfirm() { showAutoIpPanel(false); }

void MainWindowModel::showModePanel(bool shown) {
  m_modePanelShown = shown;
  m_port.setVisible(kModePanel, shown);
}

void MainWindowModel::showAutoIpPanel(bool shown) {
  m_autoIpPanelShown = shown;
  m_port.setVisible(kAutoIpPanel, shown);
}

void MainWindowModel::onClose() { m_window.hideMainWindow(); }

void MainWindowModel::onMinimise() { m_window.minimiseMainWindow(); }

void MainWindowModel::onFreeSpotPressed() {
  m_window.startWindowDrag();
  // A press on a free spot also closes the mode panel.
  showModePanel(false);
}

}  // namespace lanshu::shell
