/*
 * Keeps the opened game under a mutex, swaps a new one in on open and starts a new page
 * generation, and hands readers a copy.
 */
#include "games/current_game.h"

#include <utility>

#include "text/leading_integer.h"

namespace lanshu::games {

bool CurrentGame::regionIsChina() const { return text::LeadingInteger(region) == 0; }

base::Generation::Ticket CurrentGameSlot::open(CurrentGame game) {
  {
    std::lock_guard lock(m_mutex);
    std::swap(m_game, game);
  }
  return m_page.advance();
}

CurrentGame CurrentGameSlot::currentGame() const {
  std::lock_guard lock(m_mutex);
  return m_game;
}

}  // namespace lanshu::games
