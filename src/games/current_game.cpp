#include "games/current_game.h"

#include <mutex>
#include <utility>

#include "text/leading_integer.h"

namespace lanshu::games {
namespace {

std::mutex& gameMutex() {
  static std::mutex m;
  return m;
}

CurrentGame& storedGame() {
  static CurrentGame g;
  return g;
}

}  // namespace

bool CurrentGame::regionIsChina() const { return text::LeadingInteger(region) == 0; }

void setCurrentGame(CurrentGame game) {
  std::lock_guard lock(gameMutex());
  storedGame() = std::move(game);
}

CurrentGame currentGame() {
  std::lock_guard lock(gameMutex());
  return storedGame();
}

}  // namespace lanshu::games
