#pragma once
// The executable of each game: chosen once on the success page, kept in the settings file
// (section "STRAT", key = the game's id as decimal text), and started from there.
//
// Thread: the UI thread (both click handlers).

#include <functional>
#include <optional>
#include <string>

#include "config/settings.h"
#include "port/window_port.h"

namespace lanshu::games {

// What the path logic needs; the program gives the settings file and the platform launcher.
struct GamePathHooks {
  config::Settings* settings = nullptr;  // the stored paths (required)
  // Starts the path (GBK) as one program, detached; false when it could not be started.
  std::function<bool(const std::string& path)> launch;
  port::WindowPort* window = nullptr;
};

// The stored value that means "no path" ("未设置游戏路径", GBK).
std::string pathNotSetText();

// Setting a game's path on the success page: `chosenPath` is the dialogue's answer (GBK), nullopt
// when cancelled.
void SetGamePath(const GamePathHooks& hooks, const std::string& gameKey, const std::optional<std::string>& chosenPath);

enum class StartGameResult { NoPath, Started, NotStarted };

// Starting the game from the success page: without a stored path the user is asked to set one;
// otherwise the path is started as one program (never split at blanks into a command line). A
// failed start is logged.
StartGameResult StartGame(const GamePathHooks& hooks, const std::string& gameKey);

}  // namespace lanshu::games
