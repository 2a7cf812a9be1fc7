/*
 * Tests MainWindowModel's click handlers against a recording port seeded from the window layout.
 * They cover page navigation guarded by game and network acceleration, the mode panel, mode
 * selection with its strategy, the network mode buttons, the window buttons and the auto-IP panel.
 * Each test calls a handler on the model, which is built over the fixture's port, ShownPage,
 * recording window, acceleration state and game slot. It then reads control states, recorded port
 * calls or window calls.
 */
#include "shell/main_window_model.h"
#include "shell/network_button.h"

#include <gtest/gtest.h>

#include "shell/main_window_layout.h"
#include "support/recording_shell_window.h"
#include "support/recording_window_port.h"

namespace lanshu::shell {
namespace {

using testing::RecordingShellWindow;
using testing::RecordingWindowPort;

// A port that starts like the window does: every control in its initial state.
void seed(RecordingWindowPort& port) {
  // Each layout entry overwrites or creates the control of its name. Fields not copied here, such
  // as the tab page, keep whatever the entry already held.
  for (const auto& c : MainWindowLayout()) {
    auto& s = port.controls[c.name];
    s.visible = c.visible;
    s.enabled = c.enabled;
    s.checked = c.checked;
    s.text = c.text;
    s.picture = c.picture;
    s.x = c.x;
    s.y = c.y;
  }
}

class MainWindowModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members, the model included, are constructed before SetUp, so the model's constructor
    // sees a port not yet seeded.
    seed(port);
  }

  RecordingWindowPort port;
  ShownPage shownPage{port};
  RecordingShellWindow window;
  tunnel::AccelerationState acceleration;
  games::CurrentGameSlot currentGame;
  // Declared last, so every object handed to the model is already constructed when its constructor
  // runs.
  MainWindowModel model{port, shownPage, window, acceleration, currentGame};
};

TEST_F(MainWindowModelTest, NavigationRules) {
  enum class Net { Idle, Disabled, Running };
  struct Case {
    const char* what;
    Page from;
    bool gameActive;
    Net net;
    bool gameButton;  // click 超级按钮_游戏, else 超级按钮_网络
    Page to;
    const char* message;  // "" for none
    bool buttonsFlip;
  };
  // For example, "network busy" starts on the network page with the network button shown as Busy
  // and clicks the game button. It must stay on the network page and give exactly one message.
  const Case cases[] = {
      {"network page to games", Page::Network, false, Net::Idle, true, Page::Games, "", true},
      {"network page to success while a game runs", Page::Network, true, Net::Idle, true, Page::Success, "", true},
      {"success stays on success", Page::Success, true, Net::Idle, true, Page::Success, "", true},
      {"accelerating: nothing at all", Page::Accelerating, true, Net::Running, true, Page::Accelerating, "", false},
      {"network busy (button disabled)", Page::Network, false, Net::Disabled, true, Page::Network,
       "请先断开网络加速再打开游戏加速！", false},
      {"network running (stop picture)", Page::Network, false, Net::Running, true, Page::Network,
       "请先断开网络加速再打开游戏加速！", false},
      {"games to network", Page::Games, false, Net::Idle, false, Page::Network, "", true},
      {"single game to network", Page::SingleGame, false, Net::Idle, false, Page::Network, "", true},
      {"accelerating refuses network", Page::Accelerating, true, Net::Idle, false, Page::Accelerating,
       "请先断开游戏加速再打开网络加速！", false},
      {"success refuses network", Page::Success, true, Net::Idle, false, Page::Success,
       "请先断开游戏加速再打开网络加速！", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reseeded per case because the previous case's handler changed controls. show() then writes
    // the starting page to the tab control.
    seed(port);
    shownPage.show(c.from);
    // Before the click, the clicked navigation button is disabled and the other is enabled.
    port.controls["超级按钮_游戏"].enabled = !c.gameButton;
    port.controls["超级按钮_网络"].enabled = c.gameButton;
    // The sessions show the button through ShowNetworkButton, which keeps its state in the model.
    shell::ShowNetworkButton(acceleration, port,
                              c.net == Net::Idle       ? tunnel::NetworkButton::Start
                              : c.net == Net::Disabled ? tunnel::NetworkButton::Busy
                                                       : tunnel::NetworkButton::Stop);
    acceleration.GameAccelerationActive = c.gameActive;
    port.messages.clear();
    // Recorded calls are cleared here, so the messageBox check below sees only what the handler
    // did.
    port.takeCalls();

    c.gameButton ? model.onGameNavigation() : model.onNetworkNavigation();

    // The Page value is compared directly as the tab index, and the model's own notion of the page
    // must agree with it.
    EXPECT_EQ(port.page(kTabControl), static_cast<int>(c.to));
    EXPECT_EQ(shownPage.current(), c.to);
    // A message, when expected, is the only one and reaches the port as a single messageBox call
    // with the 信息 prefix.
    if (*c.message) {
      ASSERT_EQ(port.messages.size(), 1u);
      EXPECT_EQ(port.messages[0], c.message);
      EXPECT_EQ(port.takeCalls(), (std::vector<std::string>{std::string("messageBox 信息： ") + c.message}));
    } else {
      EXPECT_TRUE(port.messages.empty());
    }
    if (c.buttonsFlip) {
      EXPECT_EQ(port.isEnabled("超级按钮_游戏"), !c.gameButton);
      EXPECT_EQ(port.isEnabled("超级按钮_网络"), c.gameButton);
    } else {
      EXPECT_EQ(port.isEnabled("超级按钮_游戏"), !c.gameButton);
      EXPECT_EQ(port.isEnabled("超级按钮_网络"), c.gameButton);
    }
  }
}

TEST_F(MainWindowModelTest, BackLeavesTheNavigationButtonsAlone) {
  shownPage.show(Page::SingleGame);
  port.takeCalls();
  model.onBack();
  // Going back from the single-game page writes tab 0 and nothing else, so neither navigation
  // button is touched.
  EXPECT_EQ(port.takeCalls(), (std::vector<std::string>{"setPage 选择夹 0"}));
}

TEST_F(MainWindowModelTest, TheShownPageIsTheModelsOwnNotTheTabControls) {
  // ShownPage begins at Games without writing the tab control.
  EXPECT_EQ(shownPage.current(), Page::Games);  // as the window starts, without a write
  EXPECT_TRUE(port.takeCalls().empty());
  shownPage.show(Page::Success);
  EXPECT_EQ(port.takeCalls(), (std::vector<std::string>{"setPage 选择夹 4"}));
  EXPECT_EQ(shownPage.current(), Page::Success);

  // Whatever the tab control would say now, the rules go by the page the model showed.
  port.controls[kTabControl].page = static_cast<int>(Page::Games);
  model.onNetworkNavigation();
  EXPECT_EQ(port.messages, (std::vector<std::string>{"请先断开游戏加速再打开网络加速！"}));
  EXPECT_EQ(shownPage.current(), Page::Success);

  port.takeCalls();
  // noteShown records a page without a setPage call. The next handler still goes by it, so the
  // game click is ignored as on the accelerating page.
  shownPage.noteShown(Page::Accelerating);  // written to the tab control another way
  EXPECT_TRUE(port.takeCalls().empty()) << "noted, not written again";
  model.onGameNavigation();
  EXPECT_EQ(shownPage.current(), Page::Accelerating) << "no navigation while accelerating";
}

TEST_F(MainWindowModelTest, ModePanelOpensAtLeft240AndToggles) {
  model.onModePanelButton();
  EXPECT_TRUE(port.isVisible("外形框_模式选择"));
  // The first click shows the panel at (240, 243). The second hides it again.
  EXPECT_EQ(port.controls["外形框_模式选择"].x, 240);
  EXPECT_EQ(port.controls["外形框_模式选择"].y, 243);
  model.onModePanelButton();
  EXPECT_FALSE(port.isVisible("外形框_模式选择"));
}

TEST_F(MainWindowModelTest, SelectModeChecksOneWritesItsNameAndStrategy) {
  struct Case {
    int mode;
    const char* name;
    int strategy;
  };
  // Mode number to label and strategy: 1→1, 2→3, 3→7, 4→10. Each selection leaves exactly that
  // mode's button checked.
  const Case cases[] = {{1, "模式一", 1}, {2, "模式二", 3}, {3, "模式三", 7}, {4, "模式四", 10}};
  for (const auto& c : cases) {
    // The panel is opened before each selection so that its closing is observable.
    port.controls["外形框_模式选择"].visible = true;
    model.SelectMode(c.mode);
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(port.isChecked("超级按钮_模式" + std::to_string(k)), k == c.mode) << c.mode << " " << k;
    }
    EXPECT_FALSE(port.isVisible("外形框_模式选择"));
    EXPECT_EQ(port.textUtf8("标签_网络模式名称"), c.name);
    EXPECT_EQ(acceleration.NetworkVpnStrategy.load(), c.strategy);
  }
}

TEST_F(MainWindowModelTest, NetworkModeButtons) {
  // Index 2 is the program mode: it checks its button, hides the VPN frame and shows the add and
  // remove buttons. Index 1 is foreign and index 0 is global, each writing its label.
  model.onNetworkModeButton(2);
  EXPECT_TRUE(port.isChecked("超级按钮_网络制定程序"));
  EXPECT_FALSE(port.isChecked("超级按钮_网络全局模式"));
  EXPECT_FALSE(port.isVisible("外形框_网络VPN加速"));
  EXPECT_TRUE(port.isVisible("超级按钮_添加程序"));
  EXPECT_TRUE(port.isVisible("超级按钮_删除程序"));
  EXPECT_EQ(port.textUtf8("标签_加速模式"), "全局加速");  // untouched by the program mode

  model.onNetworkModeButton(1);
  EXPECT_TRUE(port.isChecked("超级按钮_网络国外模式"));
  EXPECT_FALSE(port.isChecked("超级按钮_网络制定程序"));
  EXPECT_TRUE(port.isVisible("外形框_网络VPN加速"));
  EXPECT_FALSE(port.isVisible("超级按钮_添加程序"));
  EXPECT_EQ(port.textUtf8("标签_加速模式"), "国外加速");

  model.onNetworkModeButton(0);
  EXPECT_TRUE(port.isChecked("超级按钮_网络全局模式"));
  EXPECT_FALSE(port.isChecked("超级按钮_网络国外模式"));
  EXPECT_EQ(port.textUtf8("标签_加速模式"), "全局加速");
}

TEST_F(MainWindowModelTest, WindowButtonsAndDragging) {
  // The panel is open first, so a handler that closes it shows up. The window calls are expected
  // in the order the handlers ran.
  port.controls["外形框_模式选择"].visible = true;
  model.onFreeSpotPressed();
  model.onClose();
  model.onMinimise();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"startWindowDrag", "hideMainWindow", "minimiseMainWindow"}));
  EXPECT_FALSE(port.isVisible("外形框_模式选择"));
}

TEST_F(MainWindowModelTest, AutoIpPanel) {
  model.onAutoIpSettings();
  EXPECT_TRUE(port.isVisible("外形框_自动IP设置"));
  model.onAutoIpConfirm();
  EXPECT_FALSE(port.isVisible("外形框_自动IP设置"));
}

}  // namespace
}  // namespace lanshu::shell
