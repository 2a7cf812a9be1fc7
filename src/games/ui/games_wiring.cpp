/*
 * Builds the GamesWiring from the application's settings, network, launcher and shadow services,
 * creates GamesUi and puts its list canvas in place of the main window's 画板_游戏列表 control. The
 * start-up hooks and the three click handlers are installed only when that replacement succeeds;
 * otherwise the GamesUi is returned without them. The hooks and handlers hold a raw pointer to the
 * GamesUi, so the returned object must outlive every use of them.
 */
#include "games/ui/games_wiring.h"

#include "app/click_routes.h"
#include "app/service_config.h"
#include "app/settings.h"
#include "app/ui/app_shell.h"
#include "app/ui/main_window.h"
#include "base/log.h"
#include "games/ui/game_list_widget.h"
#include "platform/launcher.h"
#include "shadow/ui/shadow_window.h"
#include "web/http_get.h"

namespace lanshu::ui {

std::unique_ptr<GamesUi> InstallGames(AppShell& shell, app::StartupHooks& hooks,
                                      std::function<void(const games::CurrentGame&)> startNodeChoice) {
  GamesWiring wiring;
  wiring.window = &shell.port();
  wiring.fetch = [](const std::string& url) { return web::HttpGet(url); };
  // Each icon request is bounded by the icon deadline, a body size limit and the loader's cancel
  // flag.
  wiring.iconFetch = [](const std::string& url, const std::atomic<bool>& cancelled) {
    return web::HttpGetWithin(url, web::HttpGetLimits{games::kIconDeadlineMs, games::kMaxIconBodyBytes, &cancelled});
  };
  wiring.catalogueUrl = "http://" + app::serviceConfig().backEndHost + "/m/gamelist.txt";
  wiring.loadMyGames = [] { return app::LoadMyGames(); };
  wiring.saveMyGames = [](const std::vector<std::int32_t>& games) { app::SaveMyGames(games); };
  wiring.path.readSetting = [](const std::string& s, const std::string& k, const std::string& d) {
    return app::ReadSetting(s, k, d);
  };
  wiring.path.writeSetting = [](const std::string& s, const std::string& k, const std::string& v) {
    return app::WriteSetting(s, k, v);
  };
  wiring.path.launch = [](const std::string& path) { return platform::LaunchProgram(path); };
  wiring.startNodeChoice = std::move(startNodeChoice);
  wiring.attachAddGameShadow = [](QWidget* window) { shadow::AttachShadow(window, shadow::Rgb(50, 50, 50), 1); };
  // Ending the program means destroying the main window, which is the normal exit the wiring's
  // contract asks for.
  wiring.endProgram = [&shell] { shell.destroyMainWindow(); };
  auto games = std::make_unique<GamesUi>(std::move(wiring));

  MainWindow* main = shell.mainWindow();
  // Created without a parent; replaceControl places it in the main window. On failure nothing else
  // holds it, so it is deleted here.
  GameListWidget* list = games->createListWidget(nullptr);
  if (main == nullptr || !main->replaceControl("画板_游戏列表", list)) {
    log::error("games", "the main window has no game list canvas");
    delete list;
    return games;
  }
  shell.port().addWindow(list);

  GamesUi* ui = games.get();
  hooks.downloadCatalogue = [ui] { ui->downloadCatalogue(); };
  hooks.loadMyGames = [ui] { ui->loadMyGames(); };
  hooks.drawGameList = [ui] { return ui->drawFirst(); };
  app::SetClickHandler("超级按钮_添加游戏", [ui, main] { ui->openAddGameWindow(main); });
  app::SetClickHandler("超级按钮_设置游戏路径", [ui, main] { ui->setGamePath(main); });
  app::SetClickHandler("超级按钮_启动游戏", [ui] { ui->startGame(); });
  return games;
}

}  // namespace lanshu::ui
