// The game area inside the real main window: start-up steps 4, 6 and 7 through the shell's hooks,
// the canvas in the main window, the add-game button and the single-game page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QLineEdit>
#include <QTimer>

#include "app/click_routes.h"
#include "app/service_config.h"
#include "app/settings.h"
#include "app/ui/app_shell.h"
#include "app/ui/main_window.h"
#include "app/ui/skin.h"
#include "app/ui/skin_widgets.h"
#include "demo_backend.h"
#include "games/ui/add_game_window.h"
#include "games/ui/game_list_widget.h"
#include "games/ui/games_wiring.h"
#include "platform/file_store.h"
#include "platform/http_transport.h"
#include "support/scratch_dir.h"

namespace lanshu::ui {
namespace {

TEST(GamesInShell, StartUpDrawsTheUsersGamesInTheMainWindowAndTheAddButtonWorks) {
  testing::Backend backend;
  ASSERT_TRUE(backend.server.ok());
  platform::InstallHttpTransport();
  app::ServiceConfig config = app::DefaultServiceConfig();
  config.backEndHost = "127.0.0.1:" + std::to_string(backend.server.port());
  app::setServiceConfig(config);
  lanshu::testing::ScratchDir dir;
  platform::FileSettingsStore store(dir / "qmsoft.ini");
  app::setSettingsStore(&store);
  app::SaveMyGames({4, 1});
  initSkinResources();

  app::StartupHooks hooks;
  std::vector<std::string> chosen;
  AppShell shell(hooks);
  const auto games = InstallGames(shell, hooks, [&](const games::CurrentGame& g) { chosen.push_back(g.key); });
  shell.start();
  ASSERT_FALSE(shell.ended());

  auto* list = shell.mainWindow()->findChild<GameListWidget*>(QStringLiteral("画板_游戏列表"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->geometry(), QRect(2, 48, 488, 292));
  EXPECT_EQ(list->model().myGames(), (std::vector<std::int32_t>{4, 1}));
  const auto near = [](QColor a, QColor b) { return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                                        std::abs(a.blue() - b.blue()) < 30; };
  EXPECT_TRUE(near(list->visibleImage().pixelColor(49, 47), testing::kOrange));
  EXPECT_TRUE(near(list->visibleImage().pixelColor(49, 141), testing::kRed));

  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<AddGameWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->searchBox()->setText(QStringLiteral("魔兽"));
    dialog->list()->setCurrentRow(0);
    emit dialog->list()->clicked(dialog->list()->currentIndex());
  });
  EXPECT_TRUE(app::DispatchClick("超级按钮_添加游戏"));  // listed already: closes, adds nothing
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<AddGameWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->searchBox()->setText(QStringLiteral("西游"));
    dialog->list()->setCurrentRow(0);
    emit dialog->list()->clicked(dialog->list()->currentIndex());
  });
  EXPECT_TRUE(app::DispatchClick("超级按钮_添加游戏"));
  EXPECT_EQ(app::ReadSetting("GAME", "list", ""), "4|1|6|");
  EXPECT_EQ(list->model().myGames(), (std::vector<std::int32_t>{4, 1, 6}));

  list->model().OnListMouseUp(400, 40);  // opens game 4
  EXPECT_EQ(chosen, std::vector<std::string>{"4"});
  auto* icon = shell.mainWindow()->findChild<PictureBox*>(QStringLiteral("图片框_游戏ICON"));
  ASSERT_NE(icon, nullptr);
  const QImage shown = icon->grab().toImage();
  EXPECT_TRUE(near(shown.pixelColor(shown.width() / 2, shown.height() / 2), testing::kOrange));
  EXPECT_EQ(shell.port().text("标签_单游戏名称"), text::gbk("魔兽世界"));
  app::setSettingsStore(nullptr);
}

}  // namespace
}  // namespace lanshu::ui
