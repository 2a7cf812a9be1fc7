#pragma once
// Plugs the game area into the shell: start-up steps 4 (catalogue), 6 (MyGames) and 7 (first
// drawing of the list), the canvas in the place of the main window's stand-in, the add-game
// button and the two game path buttons of the success page.
//
// Thread: the UI thread; call after the shell exists and before it starts.

#include <functional>
#include <memory>
#include <string>

#include "config/settings.h"
#include "games/current_game.h"
#include "games/ui/games_ui.h"
#include "shell/startup.h"
#include "web/http_transport.h"

namespace lanshu::ui {

class AppShell;

// What the program gives the game area.
struct GamesInstall {
  games::CurrentGameSlot* currentGame = nullptr;        // the program's (required)
  config::Settings* settings = nullptr;                 // the settings file: the user's games, paths (required)
  web::HttpTransport* http = nullptr;                   // the catalogue's and the icons' downloads (required)
  std::string catalogueUrl;                             // "http://" + BackEndHost + "/m/gamelist.txt"
  std::function<bool(const std::string& path)> launch;  // starts a game's program
  // Runs the automatic node choice for an opened game on a worker thread; without it, the
  // single-game page waits for the user's own choice of node.
  std::function<void(const games::CurrentGame&, base::Generation::Ticket page)> startNodeChoice;
};

std::unique_ptr<GamesUi> InstallGames(AppShell& shell, shell::StartupHooks& hooks, GamesInstall install);

}  // namespace lanshu::ui
