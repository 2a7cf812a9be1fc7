/*
 * Models the game list canvas as a stream of drawing operations sent through the draw hook.
 * DrawGameList paints up to four tiles from a list offset, and the mouse handlers go through
 * HitTest to redraw buttons, move the scroll thumb, or open and remove games. The list offset,
 * thumb position, drag state and last mouse point are shared by these handlers. Most changes end
 * with a Copy so that the back buffer reaches the screen. A failed catalogue parse stops drawing
 * and is reported through the catalogueFailed hook.
 */
#include "games/game_list_canvas.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "text/gbk.h"
#include "text/leading_integer.h"

namespace lanshu::games {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kTileOutline{238, 238, 238};
constexpr Rgb kNameColour{57, 57, 57};
constexpr Rgb kThumb{212, 212, 212};
constexpr Rgb kThumbHighlight{232, 232, 232};
// Distance between tile tops: tile i, counted from 1, starts at 5 + 94 * (i - 1), which gives 5,
// 99, 193 and 287.
constexpr int kPitch = 94;
// Height of the thumb track; one thumb step is 290 / n in integer division, so ten games give a
// step of 29 and a thumb three steps (87) tall.
constexpr int kTrack = 290;
constexpr int kAccelerateY[] = {34, 128, 222};
constexpr int kRemoveY[] = {10, 104, 198};

}  // namespace

GameListCanvas::GameListCanvas(Catalogue& catalogue, GameListHooks hooks)
    : m_catalogue(catalogue), m_hooks(std::move(hooks)) {}

void GameListCanvas::put(DrawOp op) const {
  if (m_hooks.draw) m_hooks.draw(op);
}

void GameListCanvas::copy() const { put(DrawOp{.kind = DrawOp::Kind::Copy}); }

void GameListCanvas::rectangle(int x1, int y1, int x2, int y2, Rgb outline, Rgb fill) const {
  put(DrawOp{.kind = DrawOp::Kind::Rectangle, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2, .outline = outline,
              .fill = fill});
}

// Zero when the list is empty, so nothing divides by zero.
int GameListCanvas::thumbStep() const { return count() > 0 ? kTrack / count() : 0; }

void GameListCanvas::DrawGameList(int a) {
  const int n = count();
  if (n < 3) {
    a = 0;  // fewer than three games are always drawn from the first (a stray offset must not index past them)
    m_listOffset = 0;
  } else if (a >= 0 && a <= n - 3) {
    m_listOffset = a;
  } else {
    return;
  }
  // The catalogue is parsed before anything is cleared, so a failed parse leaves the previous
  // drawing on screen.
  if (m_catalogue.ParseCatalogue() != CatalogueStatus::Ok) {
    if (m_hooks.catalogueFailed) m_hooks.catalogueFailed();
    return;
  }
  put(DrawOp{.kind = DrawOp::Kind::ClearAll});
  // t counts the games from the offset on. It is 0 only for an empty list, because a is forced to
  // 0 when n < 3 and otherwise t is at least 3.
  const int t = n - a;
  if (t == 0) {
    copy();
    put(DrawOp{.kind = DrawOp::Kind::ShowNoGames});
    return;
  }
  put(DrawOp{.kind = DrawOp::Kind::HideNoGames});
  for (int i = 1; i <= std::min(t, 4); ++i) {
    const std::string id = text::DecimalText(m_games[static_cast<std::size_t>(a + i - 1)]);
    const int top = 5 + kPitch * (i - 1);
    rectangle(5, top, 472, top + 86, kTileOutline, kWhite);
    put(DrawOp{.kind = DrawOp::Kind::Icon, .x1 = 25, .y1 = top + 18, .x2 = 48, .y2 = 48,
                .picture = m_catalogue.GameIconPicture(id)});
    put(DrawOp{.kind = DrawOp::Kind::Text, .x1 = 105, .y1 = top + 32, .outline = kNameColour,
                .text = m_catalogue.GameName(id)});
    put(DrawOp{.kind = DrawOp::Kind::Button, .x1 = 355, .y1 = top + 29, .button = ButtonPicture::AccelerateNormal});
    put(DrawOp{.kind = DrawOp::Kind::Button, .x1 = 458, .y1 = top + 5, .button = ButtonPicture::RemoveNormal});
  }
  if (t >= 4 && a == 0) {
    // The thumb is drawn here only at the top of a list of four or more games; its bottom edge is
    // 290 / n * 3 truncated, e.g. 87 for ten games.
    rectangle(478, 5, 483, static_cast<int>(static_cast<double>(kTrack) / n * 3), kThumb, kThumb);
    m_thumbPosition = 1;
  }
  copy();
}

void GameListCanvas::DrawArrivedIcon(const std::string& id) {
  const int shown = std::min(count() - m_listOffset, 4);
  bool drawn = false;
  for (int i = 1; i <= shown; ++i) {
    if (text::DecimalText(m_games[static_cast<std::size_t>(m_listOffset + i - 1)]) != id) continue;
    const int top = 5 + kPitch * (i - 1);
    put(DrawOp{.kind = DrawOp::Kind::Icon, .x1 = 25, .y1 = top + 18, .x2 = 48, .y2 = 48,
                .picture = m_catalogue.GameIconPicture(id)});
    drawn = true;
  }
  if (drawn) copy();
}

void GameListCanvas::DrawScrollThumb(int delta, bool move, bool highlight) {
  const int n = count();
  if (n <= 3) return;
  if (move) {
    const int p = m_thumbPosition + delta;
    // A move that would leave the range 1..n-2 is dropped and the thumb is redrawn in place; with
    // five games the position stays within 1..3.
    if (p >= 1 && p <= n - 2) m_thumbPosition = p;
  }
  const Rgb colour = highlight ? kThumbHighlight : kThumb;
  // ClearArea takes a width and height, so this whitens from x 478 to the canvas edge over 290
  // rows before the thumb is drawn again.
  put(DrawOp{.kind = DrawOp::Kind::ClearArea, .x1 = 478, .y1 = 5, .x2 = 483, .y2 = kTrack});
  const int e = thumbStep();
  // The thumb spans three steps from its position: with ten games at position 4, e = 29, the top
  // is 5 + 29 * 3 = 92 and the bottom is 179.
  const int low = e * (m_thumbPosition - 1) + 5;
  rectangle(478, low, 483, low + 3 * e, colour, colour);
  copy();
}

void GameListCanvas::DrawAccelerateButton(int row, bool hover) {
  if (row >= 1 && row <= 3) {
    put(DrawOp{.kind = DrawOp::Kind::Button, .x1 = 355, .y1 = kAccelerateY[row - 1],
                .button = hover ? ButtonPicture::AccelerateHover : ButtonPicture::AccelerateNormal});
  }
  copy();
}

void GameListCanvas::DrawDeleteButton(int row, bool hover) {
  if (row >= 1 && row <= 3) {
    put(DrawOp{.kind = DrawOp::Kind::Button, .x1 = 458, .y1 = kRemoveY[row - 1],
                .button = hover ? ButtonPicture::RemoveHover : ButtonPicture::RemoveNormal});
  }
  copy();
}

// Bounds are exclusive on both sides, and a row's buttons answer only when that row holds a game.
// Rows are screen rows; OpenGame and RemoveGame add the list offset to them.
int GameListCanvas::HitTest(int x, int y) const {
  const int n = count();
  if (x > 355 && x < 447) {
    if (y > 34 && y < 64 && n >= 1) return 1;
    if (y > 128 && y < 158 && n >= 2) return 2;
    if (y > 222 && y < 252 && n >= 3) return 3;
  }
  if (x > 478 && x < 483 && n > 3) {
    const int e = thumbStep();
    const int low = e * (m_thumbPosition - 1) + 5;
    if (y > low && y < low + 3 * e) return 4;
  }
  if (x > 458 && x < 469) {
    if (y > 10 && y < 20 && n >= 1) return 5;
    if (y > 104 && y < 114 && n >= 2) return 6;
    if (y > 198 && y < 208 && n >= 3) return 7;
  }
  return 0;
}

void GameListCanvas::OnListMouseMove(int x, int y) {
  const CanvasPoint point{x, y};
  // Repeated events at the same point do nothing, and so does any move over an empty list; the
  // last point is recorded only when there are games.
  if (point == m_lastMousePoint || m_games.empty()) return;
  m_lastMousePoint = point;
  const int r = HitTest(x, y);
  const int n = count();
  if (r == 0) {
    put(DrawOp{.kind = DrawOp::Kind::SetCursor, .cursor = CanvasCursor::Arrow});
    for (int k = 1; k <= 3 && k <= n; ++k) {
      DrawAccelerateButton(k, false);
      DrawDeleteButton(k, false);
    }
    DrawScrollThumb(0, false, false);
  } else {
    put(DrawOp{.kind = DrawOp::Kind::SetCursor, .cursor = CanvasCursor::Hand});
    if (r == 4) {
      DrawScrollThumb(0, false, true);
    } else if (r <= 3) {
      DrawAccelerateButton(r, true);
    } else {
      DrawDeleteButton(r - 4, true);
    }
  }
  if (m_dragActive) {
    const int e = thumbStep();
    // Dragging by at least one thumb step scrolls one row. The drag point moves to the mouse only
    // when a step is taken, so slow movement adds up until it reaches a step.
    if (m_dragPoint.y - y >= e) {
      // At either end DrawGameList ignores the out-of-range offset and DrawScrollThumb refuses the
      // move, so the list and the thumb stay together.
      DrawGameList(m_listOffset - 1);
      DrawScrollThumb(-1, true, false);
      m_dragPoint.y = y;
    }
    if (y - m_dragPoint.y >= e) {
      DrawGameList(m_listOffset + 1);
      DrawScrollThumb(1, true, false);
      m_dragPoint.y = y;
    }
  }
}

void GameListCanvas::OnListMouseDown(int x, int y) {
  const int r = HitTest(x, y);
  m_dragActive = false;
  if (r == 4) {
    DrawScrollThumb(0, false, false);
    m_dragActive = true;
    m_dragPoint = {x, y};
  } else if (r >= 1 && r <= 3) {
    DrawAccelerateButton(r, false);
  } else if (r >= 5 && r <= 7) {
    DrawDeleteButton(r - 4, false);
  }
}

void GameListCanvas::OnListMouseUp(int x, int y) {
  const int r = HitTest(x, y);
  m_dragActive = false;
  if (r == 4) {
    DrawScrollThumb(0, false, true);
  } else if (r >= 1 && r <= 3) {
    DrawAccelerateButton(r, true);
    OpenGame(r);
  } else if (r >= 5 && r <= 7) {
    DrawDeleteButton(r - 4, true);
    RemoveGame(r - 4);
  }
}

void GameListCanvas::OnListWheel(int distance) {
  if (count() <= 3) return;
  if (distance < 0) {
    DrawGameList(m_listOffset + 1);
    DrawScrollThumb(1, true, false);
  } else {
    DrawGameList(m_listOffset - 1);
    DrawScrollThumb(-1, true, false);
  }
}

void GameListCanvas::OpenGame(int row) {
  const int p = m_listOffset + row;
  // p is the one-based position in the list: offset 2 and row 1 give the third game.
  if (row < 1 || p < 1 || p > count()) return;
  const std::string id = text::DecimalText(m_games[static_cast<std::size_t>(p - 1)]);
  const CatalogueRecord* record = m_catalogue.recordAt(m_catalogue.GameIndex(id));
  if (record == nullptr) {
    // The service no longer offers this game: there is no route list or region to accelerate
    // with, so the page is not opened and no node choice starts; the user is told what to do.
    log::warning("games", "game " + id + " is not in the catalogue; not opened");
    if (m_hooks.window) {
      m_hooks.window->messageBox(text::gbk("该游戏已不在游戏列表中，请删除后重新添加。"), "");
    }
    return;
  }
  const std::string iconBytes = m_catalogue.GameIconBytes(id);
  CurrentGame game{id, record->name, record->routeListUrl, record->region, iconBytes, true};
  // Without a current game slot, the ticket is default-constructed and the game is stored nowhere.
  const base::Generation::Ticket page = m_hooks.currentGame ? m_hooks.currentGame->open(game) : base::Generation::Ticket{};
  if (m_hooks.showOpenedGame) {
    m_hooks.showOpenedGame(OpenedGameView{record->name, iconBytes, text::gbk("当前节点：测速中..."), false});
  }
  if (m_hooks.startNodeChoice) {
    m_hooks.startNodeChoice(game, page);
  } else {
    log::warning("games", "no automatic node choice is installed");
  }
}

void GameListCanvas::RemoveGame(int row) {
  const int p = m_listOffset + row;
  // A row past the end removes nothing, yet the list is still saved and redrawn.
  if (p >= 1 && p <= count()) m_games.erase(m_games.begin() + (p - 1));
  if (m_hooks.saveMyGames) m_hooks.saveMyGames(m_games);
  // Drawing from 0 resets the list offset; the thumb position goes back to 1 only if four or more
  // games remain.
  DrawGameList(0);
}

}  // namespace lanshu::games
