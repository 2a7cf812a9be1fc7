#pragma once
// The game whose page was opened last from the game list: what the node choice, the acceleration
// session and the game path read. Replaced whole when another game is opened. One slot per program,
// in its ClientState.
//
// Threads: written on the UI thread, read on any thread (a copy is returned under a lock).

#include <mutex>
#include <string>

#include "base/generation.h"

namespace lanshu::games {

struct CurrentGame {
  std::string key{};           // the id's decimal text: the "STRAT" key of the game's path
  std::string name{};          // GBK
  std::string routeListUrl{};  // full URL of the game's route list
  std::string region{};        // as in the catalogue; regionIsChina() reads it
  std::string iconBytes{};     // the icon as downloaded (empty: none), for the pages that show it
  bool inCatalogue = false;    // false when the id is not in the catalogue (no route list, no region)

  // Region 0 (leading-integer rule) means the game's servers are in China.
  bool regionIsChina() const;
};

class CurrentGameSlot {
 public:
  // The game's page is shown: the game becomes the current one and the page begins a new
  // generation; workers started for the page carry the returned ticket. UI thread.
  base::Generation::Ticket open(CurrentGame game);
  // The page is left (back to the list): results still on their way for it are dropped. UI thread.
  void leave() { m_page.advance(); }
  // The ticket of the page shown now.
  base::Generation::Ticket page() const { return m_page.ticket(); }

  CurrentGame currentGame() const;

 private:
  mutable std::mutex m_mutex;
  CurrentGame m_game{};
  base::Generation m_page;
};

}  // namespace lanshu::games
