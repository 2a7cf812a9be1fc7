/*
 * Connects the game area to the shell. InstallGames fills a GamesWiring from the shell's port,
 * pump and shown page and from the program's GamesInstall, then creates the GamesUi. It swaps the
 * main window's game list placeholder for the GamesUi's list widget. Only after that succeeds does
 * it set the start-up hooks for the catalogue, MyGames and the first drawing, and connect the
 * add-game, game path and start-game buttons.
 */
#include "shell/ui/games_wiring.h"

#include "base/log.h"
#include "config/settings.h"
#include "games/ui/game_controls.h"
#include "games/ui/game_list_widget.h"
#include "shell/shell_controls.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/main_window.h"
#include "web/http_get.h"
#include "widgets/on_click.h"
#include "widgets/shadow_window.h"

namespace lanshu::ui {

std::unique_ptr<GamesUi> InstallGames(AppShell& shell, shell::StartupHooks& hooks, GamesInstall install) {
  GamesWiring wiring;
  wiring.window = &shell.port();
  wiring.showSingleGamePage = [&shell] { shell.shownPage().show(shell::Page::SingleGame); };
  wiring.pump = &shell.messagePump();
  // install.http and install.settings are dereferenced here and captured by reference, so they
  // must outlive the returned GamesUi.
  web::HttpTransport& http = *install.http;
  wiring.fetch = web::HttpFetch(http);
  // Each icon download is bounded by a deadline, a maximum body size, and the caller's
  // cancellation flag, which must stay alive for the whole call.
  wiring.iconFetch = [&http](const std::string& url, const std::atomic<bool>& cancelled) {
    return web::HttpGetWithin(http, url,
                              web::HttpGetLimits{games::kIconDeadlineMs, games::kMaxIconBodyBytes, &cancelled});
  };
  wiring.catalogueUrl = std::move(install.catalogueUrl);
  wiring.currentGame = install.currentGame;
  config::Settings& settings = *install.settings;
  wiring.loadMyGames = [&settings] { return config::LoadMyGames(settings); };
  wiring.saveMyGames = [&settings](const std::vector<std::int32_t>& games) { config::SaveMyGames(settings, games); };
  wiring.path.settings = &settings;
  wiring.path.launch = std::move(install.launch);
  wiring.startNodeChoice = std::move(install.startNodeChoice);
  wiring.attachAddGameShadow = [](QWidget* window) { shadow::AttachShadow(window, shadow::Rgb(50, 50, 50), 1); };
  wiring.endProgram = [&shell] { shell.destroyMainWindow(); };
  auto games = std::make_unique<GamesUi>(std::move(wiring));

  MainWindow* main = shell.mainWindow();
  GameListWidget* list = games->createListWidget(nullptr);
  // On failure the list widget is deleted and the hooks and clicks stay unset, so the start-up
  // steps keep whatever hooks they had before.
  if (main == nullptr || !main->replaceControl(games::controls::kGameList, list)) {
    log::error("games", "the main window has no game list canvas");
    delete list;
    return games;
  }
  // The replacement widget is registered with the port only after the swap, as replaceControl
  // requires.
  shell.port().addWindow(list);

  GamesUi* ui = games.get();
  // The hooks and click handlers hold a raw pointer to the GamesUi, so the returned unique_ptr
  // must outlive every call to them.
  hooks.downloadCatalogue = [ui] { ui->downloadCatalogue(); };
  hooks.loadMyGames = [ui] { ui->loadMyGames(); };
  hooks.drawGameList = [ui] { return ui->drawFirst(); };
  QtWindowPort& port = shell.port();
  OnClick(port, shell::controls::kAddGame, main, [ui, main] { ui->openAddGameWindow(main); });
  OnClick(port, shell::controls::kSetGamePath, main, [ui, main] { ui->setGamePath(main); });
  OnClick(port, shell::controls::kStartGame, main, [ui] { ui->startGame(); });
  return games;
}

}  // namespace lanshu::ui
