#pragma once
// The rules of the main window: navigation between the pages, the mode panel and SelectMode, the
// network mode buttons, the window buttons and moving the window by a free spot. Each handler is
// what one click does; the widgets only report the click.
//
// Thread: the UI thread (click handlers).

#include <string>

#include "shell/pages.h"
#include "shell/shell_window.h"
#include "games/current_game.h"
#include "port/window_port.h"
#include "tunnel/acceleration_state.h"

namespace lanshu::shell {

class MainWindowModel {
 public:
  // `shownPage` is the window's page state; the model changes pages only through it.
  MainWindowModel(port::WindowPort& port, ShownPage& shownPage, ShellWindow& window,
                  tunnel::AccelerationState& acceleration, games::CurrentGameSlot& currentGame)
      : m_port(port),
        m_shownPage(shownPage),
        m_window(window),
        m_acceleration(acceleration),
        m_currentGame(currentGame) {}

  // 超级按钮_游戏 / 超级按钮_网络.
  void onGameNavigation();
  void onNetworkNavigation();
  // 超级按钮_退回: back to the game list; the navigation buttons stay as they are. Results still on
  // their way for the game's page (its node choice) are dropped.
  void onBack();

  // 超级按钮_客服2: places the mode panel at left 240 and toggles it.
  void onModePanelButton();
  // 超级按钮_模式1 .. 超级按钮_模式4 (mode 1..4).
  void SelectMode(int mode);

  // 超级按钮_网络全局模式 (0), 超级按钮_网络国外模式 (1), 超级按钮_网络制定程序 (2).
  void onNetworkModeButton(int which);

  // 超级按钮_自动IP设置 toggles the interval panel; 超级按钮_自动IP确定 hides it.
  void onAutoIpSettings();
  void onAutoIpConfirm();

  void onClose();
  void onMinimise();
  // A left-button press on a free spot of the window.
  void onFreeSpotPressed();

  // Whether the network acceleration is busy or running: the network button (model state, see
  // shell/network_button.h) does not show its start face.
  bool networkBusyOrRunning() const;
  Page currentPage() const { return m_shownPage.current(); }

 private:
  void showModePanel(bool shown);
  void showAutoIpPanel(bool shown);

  port::WindowPort& m_port;
  ShownPage& m_shownPage;
  ShellWindow& m_window;
  tunnel::AccelerationState& m_acceleration;
  games::CurrentGameSlot& m_currentGame;
  // The two pop-up panels start hidden (as the layout has them); only this model shows or hides them.
  bool m_modePanelShown = false;
  bool m_autoIpPanelShown = false;
};

}  // namespace lanshu::shell
