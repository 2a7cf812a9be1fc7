// The game area inside the real main window: start-up steps 4, 6 and 7 through the shell's hooks,
// the canvas in the main window, the add-game button and the single-game page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QLineEdit>
#include <QTimer>

#include "config/service_config.h"
#include "config/settings.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/main_window.h"
#include "widgets/skin.h"
#include "widgets/skin_widgets.h"
#include "demo_backend.h"
#include "games/ui/add_game_window.h"
#include "games/ui/game_list_widget.h"
#include "shell/ui/games_wiring.h"
#include "platform/file_store.h"
#include "platform/http_transport.h"
#include "support/scratch_dir.h"
#include "support/test_client_state.h"
#include "support/ui/qt_controls.h"

namespace lanshu::ui {
namespace {

// Start-up reads the saved games 4 then 1, downloads the back end's catalogue and draws them on
// the main window's canvas; the add-game button then runs twice through its modal window, and a
// click on the list opens a game.
TEST(GamesInShell, StartUpDrawsTheUsersGamesInTheMainWindowAndTheAddButtonWorks) {
  testing::Backend backend;
  ASSERT_TRUE(backend.server.ok());
  const auto http = platform::MakeHttpTransport();
  lanshu::testing::ScratchDir dir;
  platform::FileSettingsStore file(dir / "qmsoft.ini");
  config::FileSettings store(file);
  // Saved before start() so the start-up step that loads the user's games finds them in this
  // order.
  config::SaveMyGames(store, {4, 1});
  initSkinResources();

  shell::StartupHooks hooks;
  std::vector<std::string> chosen;
  lanshu::testing::TestClientState client;
  AppShell shell(hooks, client.state);
  GamesInstall install;
  install.currentGame = &client.state.currentGame;
  install.settings = &store;
  install.http = http.get();
  install.catalogueUrl = "http://127.0.0.1:" + std::to_string(backend.server.port()) + "/m/gamelist.txt";
  install.startNodeChoice = [&](const games::CurrentGame& g, base::Generation::Ticket) { chosen.push_back(g.key); };
  // Installed before start(), so the shell's start-up run goes through the game area's hooks.
  const auto games = InstallGames(shell, hooks, std::move(install));
  shell.start();
  ASSERT_FALSE(shell.ended());

  auto* list = shell.mainWindow()->findChild<GameListWidget*>(QStringLiteral("画板_游戏列表"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->geometry(), QRect(2, 48, 488, 292));
  EXPECT_EQ(list->model().myGames(), (std::vector<std::int32_t>{4, 1}));
  // Loose colour match: the three channel differences, summed, must stay under 30, which leaves
  // room for scaling.
  const auto near = [](QColor a, QColor b) { return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                                        std::abs(a.blue() - b.blue()) < 30; };
  // Rows are 94 pixels apart with the icon middle 47 below the canvas top: y 47 is row 1 (game 4,
  // the orange ICO) and y 141 is row 2 (game 1, the red PNG).
  EXPECT_TRUE(near(list->visibleImage().pixelColor(49, 47), testing::kOrange));
  EXPECT_TRUE(near(list->visibleImage().pixelColor(49, 141), testing::kRed));

  // Click blocks while the add-game window runs modally, so its handling is queued on a zero-time
  // timer that fires inside the modal loop; 魔兽 leaves game 4 as the only row.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<AddGameWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->searchBox()->setText(QStringLiteral("魔兽"));
    dialog->list()->setCurrentRow(0);
    emit dialog->list()->clicked(dialog->list()->currentIndex());
  });
  lanshu::testing::Click(shell.port(), "超级按钮_添加游戏");  // listed already: closes, adds nothing
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<AddGameWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->searchBox()->setText(QStringLiteral("西游"));
    dialog->list()->setCurrentRow(0);
    emit dialog->list()->clicked(dialog->list()->currentIndex());
  });
  lanshu::testing::Click(shell.port(), "超级按钮_添加游戏");
  // Searching 西游 picked game 6, which is appended, and the list is saved with a separator after
  // every id.
  EXPECT_EQ(store.read("GAME", "list", ""), "4|1|6|");
  EXPECT_EQ(list->model().myGames(), (std::vector<std::int32_t>{4, 1, 6}));

  // x 400, y 40 lies inside the first row, away from its cross, and game 4 is listed first.
  list->model().OnListMouseUp(400, 40);  // opens game 4
  EXPECT_EQ(chosen, std::vector<std::string>{"4"});
  auto* icon = shell.mainWindow()->findChild<PictureBox*>(QStringLiteral("图片框_游戏ICON"));
  ASSERT_NE(icon, nullptr);
  const QImage shown = icon->grab().toImage();
  // The single-game page's icon box shows game 4's orange icon, checked at its centre.
  EXPECT_TRUE(near(shown.pixelColor(shown.width() / 2, shown.height() / 2), testing::kOrange));
  EXPECT_EQ(lanshu::testing::ControlText(shell.port(), "标签_单游戏名称"), text::gbk("魔兽世界"));
}

}  // namespace
}  // namespace lanshu::ui
