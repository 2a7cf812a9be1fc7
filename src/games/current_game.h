#pragma once
// The game whose page was opened last from the game list: what the node choice, the acceleration
// session and the game path read. Replaced whole when another game is opened.
//
// Threads: written on the UI thread, read on any thread (a copy is returned under a lock).

#include <string>

namespace lanshu::games {

struct CurrentGame {
  std::string key{};         // the id's decimal text: the "STRAT" key of the game's path
  std::string name{};        // GBK
  std::string routeListUrl{};  // full URL of the game's route list
  std::string region{};      // as in the catalogue; regionIsChina() reads it
  std::string iconBytes{};   // the icon as downloaded (empty: none), for the pages that show it
  bool inCatalogue = false;  // false when the id is not in the catalogue (no route list, no region)

  // Region 0 (leading-integer rule) means the game's servers are in China.
  bool regionIsChina() const;
};

void setCurrentGame(CurrentGame game);
CurrentGame currentGame();

}  // namespace lanshu::games
