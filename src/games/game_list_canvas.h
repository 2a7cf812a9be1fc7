#pragma once
// The model of the game list canvas of the main window: the user's games (MyGames) as tiles of 467 x 86
// on a 488 x 292 canvas, three rows visible, a thin scroll thumb at the right edge with more than
// three games, and one hit test for every hot spot. Every change is written as drawing operations
// on the back buffer followed by a whole copy (see draw_op.h).
//
// Thread: the UI thread only; OpenGame hands the node choice over to a worker through a hook.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "port/window_port.h"
#include "games/catalogue.h"
#include "games/current_game.h"
#include "games/draw_op.h"

namespace lanshu::games {

struct CanvasPoint {
  int x = 0;
  int y = 0;
  bool operator==(const CanvasPoint&) const = default;
};

// What opening a game shows on the main window: the single-game page with the game's name and
// icon, its node line and its start button (disabled until the node choice has a node).
struct OpenedGameView {
  std::string name;       // GBK
  std::string iconBytes;  // the icon as downloaded (PNG, ICO, ...); empty: none
  std::string nodeLine;   // GBK
  bool startEnabled = false;

  bool operator==(const OpenedGameView&) const = default;
};

// What the canvas needs from the rest of the program.
struct GameListHooks {
  std::function<void(const DrawOp&)> draw;  // carries out one operation (required)
  port::WindowPort* window = nullptr;       // the main window's message boxes
  // Shows an opened game (OpenGame).
  std::function<void(const OpenedGameView&)> showOpenedGame;
  // Where an opened game goes (required for OpenGame): the program's current game slot.
  CurrentGameSlot* currentGame = nullptr;
  // Starts the automatic node choice for the game just opened, on a worker thread; `page` is the
  // opened page's ticket, which the choice's result must still match to be shown.
  std::function<void(const CurrentGame&, base::Generation::Ticket page)> startNodeChoice;
  std::function<void(const std::vector<std::int32_t>&)> saveMyGames;
  // The catalogue is empty or malformed: the caller shows the message and ends the program.
  std::function<void()> catalogueFailed;
};

class GameListCanvas {
 public:
  static constexpr int kWidth = 488;
  static constexpr int kHeight = 292;

  GameListCanvas(Catalogue& catalogue, GameListHooks hooks);

  void setMyGames(std::vector<std::int32_t> games) { m_games = std::move(games); }
  const std::vector<std::int32_t>& myGames() const { return m_games; }
  // Appends a game (add-game window) without drawing; the caller redraws from the top.
  void addGame(std::int32_t id) { m_games.push_back(id); }

  void DrawGameList(int offset);
  // An icon that arrived after the list was drawn: drawn into each shown tile of that game, then
  // shown (a game not on screen draws nothing; the next drawing of the list picks it up).
  void DrawArrivedIcon(const std::string& id);
  void DrawAccelerateButton(int row, bool hover);
  void DrawDeleteButton(int row, bool hover);
  void DrawScrollThumb(int delta, bool move, bool highlight);
  // 0 nothing, 1..3 accelerate button of a row, 4 thumb, 5..7 remove button of a row.
  int HitTest(int x, int y) const;

  void OnListMouseMove(int x, int y);
  void OnListMouseDown(int x, int y);
  void OnListMouseUp(int x, int y);
  void OnListWheel(int distance);  // negative when turned towards the user

  void OpenGame(int row);
  void RemoveGame(int row);

  int ListOffset() const { return m_listOffset; }
  int ThumbPosition() const { return m_thumbPosition; }
  bool DragActive() const { return m_dragActive; }
  CanvasPoint DragPoint() const { return m_dragPoint; }
  CanvasPoint LastMousePoint() const { return m_lastMousePoint; }

 private:
  int count() const { return static_cast<int>(m_games.size()); }
  int thumbStep() const;  // trunc(290 / n)
  void put(DrawOp op) const;
  void copy() const;
  void rectangle(int x1, int y1, int x2, int y2, Rgb outline, Rgb fill) const;

  Catalogue& m_catalogue;
  GameListHooks m_hooks;
  std::vector<std::int32_t> m_games;
  int m_listOffset = 0;
  int m_thumbPosition = 0;
  bool m_dragActive = false;
  CanvasPoint m_dragPoint;
  CanvasPoint m_lastMousePoint;
};

}  // namespace lanshu::games
