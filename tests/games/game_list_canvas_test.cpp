/*
 * Tests GameListCanvas, which draws the user's games as tiles with a scroll thumb, hit-tests mouse
 * points, scrolls by wheel and drag, and opens or removes games. The Canvas fixture wires every
 * hook to a recorder and gathers what the canvas produces. It keeps draw ops as text, opened game
 * views, node choices with their page tickets, saved lists and catalogue failures. Each test
 * starts with DrawGameList, and the mouse handlers act on the layout of the last draw.
 */
#include "games/game_list_canvas.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "support/recording_window_port.h"
#include "text/gbk.h"

namespace lanshu::games {
namespace {

using testing::line;

// A canvas with a catalogue of ten games (ids 1..10, names G1..G10, icons for all but id 9).
struct Canvas {
  // An empty catalogueText builds the ten-game catalogue; any other text is used as given, while
  // the icon bodies are served either way.
  explicit Canvas(std::vector<std::int32_t> games, std::string catalogueText = "") {
    const bool build = catalogueText.empty();
    for (int id = 1; id <= 10; ++id) {
      if (id != 9) server.bodies["http://127.0.0.1/icon/" + std::to_string(id) + ".png"] = "PIC" + std::to_string(id);
      if (build) catalogueText += line(std::to_string(id), "G" + std::to_string(id)) + "\n";
    }
    catalogue.setCatalogueText(catalogueText);
    GameListHooks hooks;
    // Each draw op is kept as its describe() text, so tests compare plain strings.
    hooks.draw = [this](const DrawOp& op) { ops.push_back(op.describe()); };
    hooks.window = &window;
    hooks.showOpenedGame = [this](const OpenedGameView& game) { opened.push_back(game); };
    hooks.currentGame = &current;
    hooks.startNodeChoice = [this](const CurrentGame& g, base::Generation::Ticket page) {
      nodeChoices.push_back(g.key);
      pages.push_back(page);
    };
    hooks.saveMyGames = [this](const std::vector<std::int32_t>& g) { saved.push_back(g); };
    hooks.catalogueFailed = [this] { ++catalogueFailures; };
    // The hooks capture this, so they refer to this fixture's own recorders.
    canvas = std::make_unique<GameListCanvas>(catalogue, hooks);
    canvas->setMyGames(std::move(games));
  }
  // take hands back the ops recorded so far and empties the list, so each check sees only what was
  // drawn since the last take.
  std::vector<std::string> take() { return std::exchange(ops, {}); }
  bool drew(const std::string& op) const { return std::find(ops.begin(), ops.end(), op) != ops.end(); }

  testing::IconServer server;
  // The server is declared before the catalogue, so fetch() binds to a server that is already
  // constructed.
  Catalogue catalogue{server.fetch(), testing::testDecoder()};
  lanshu::testing::RecordingWindowPort window;
  CurrentGameSlot current;
  std::vector<base::Generation::Ticket> pages;
  std::vector<std::string> ops, nodeChoices;
  std::vector<OpenedGameView> opened;
  std::vector<std::vector<std::int32_t>> saved;
  int catalogueFailures = 0;
  std::unique_ptr<GameListCanvas> canvas;
};

TEST(GameListCanvas, EmptyListShowsThePictureAndIgnoresTheMouse) {
  Canvas c({});
  c.canvas->DrawGameList(0);
  EXPECT_EQ(c.take(), (std::vector<std::string>{"clear", "copy", "show-no-games"}));
  c.canvas->OnListMouseMove(400, 40);
  c.canvas->OnListWheel(-120);
  EXPECT_TRUE(c.take().empty());
}

TEST(GameListCanvas, OneGameIsDrawnAsOneTileWithoutThumb) {
  Canvas c({9});
  c.canvas->DrawGameList(0);
  // Game 9 has no icon body, so its tile draws the no-icon placeholder, and with one game no thumb
  // is drawn before the final copy.
  EXPECT_EQ(c.take(), (std::vector<std::string>{"clear", "hide-no-games", "rect 5,5 472,91 eeeeee/ffffff",
                                                "no-icon 25,23 48x48", "text 105,37 G9", "accelerate 355,34",
                                                "remove 458,10", "copy"}));
}

// Icons fetched on workers arrive after the list was drawn: each is drawn into the tiles that show
// its game, and a game off screen draws nothing.
TEST(GameListCanvas, AnIconThatArrivesLaterFillsItsShownTiles) {
  // Game 9 stands in rows 1 and 3; tiles are 94 pixels apart, so its icons sit at y 23 and 23 + 2
  // × 94 = 211.
  Canvas c({9, 2, 9, 3, 4});
  std::vector<std::string> requested;
  c.catalogue.setIconRequester([&](const std::string& id, const std::string&) { requested.push_back(id); });
  c.canvas->DrawGameList(0);
  EXPECT_TRUE(c.drew("no-icon 25,23 48x48"));
  // The requester is asked for every catalogue game once, not only the listed ones.
  EXPECT_EQ(requested.size(), 10u);  // every game of the catalogue, once
  c.take();
  ASSERT_TRUE(c.catalogue.StoreIcon("9", "PIC9", testing::testDecoder()("PIC9")));
  c.canvas->DrawArrivedIcon("9");
  // Only the shown tiles of game 9 are redrawn, followed by a single copy.
  EXPECT_EQ(c.take(), (std::vector<std::string>{"icon 25,23 48x48", "icon 25,211 48x48", "copy"}));
  c.canvas->DrawArrivedIcon("4");  // the fifth game: below the four shown tiles
  EXPECT_TRUE(c.take().empty());
}

TEST(GameListCanvas, HitTestFindsEachHotSpotWithItsExclusiveBounds) {
  struct Case {
    // Results seen here: 1 to 3 are the open button of rows 1 to 3, 5 to 7 the cross of rows 1 to
    // 3, 4 the thumb and 0 nothing. A spot counts only points strictly inside its drawn edges: the
    // button drawn from 355,34 answers from 356,35 to 446,63, and the cross from 459,11 to 468,19.
    // Rows below the last game answer 0.
    int games, x, y, expected;
  };
  const Case cases[] = {
      {1, 356, 35, 1},  {1, 446, 63, 1},  {1, 355, 35, 0}, {1, 356, 34, 0}, {1, 447, 40, 0}, {1, 400, 64, 0},
      {1, 400, 140, 0}, {2, 400, 140, 2}, {3, 400, 230, 3}, {1, 459, 11, 5}, {1, 468, 19, 5}, {1, 469, 15, 0},
      {1, 458, 15, 0},  {2, 460, 105, 6}, {3, 460, 207, 7}, {3, 460, 208, 0}, {3, 480, 50, 0}, {4, 480, 6, 4},
      {4, 480, 5, 0},   {4, 480, 220, 4}, {4, 480, 221, 0}, {4, 478, 50, 0}, {4, 483, 50, 0}, {0, 400, 40, 0},
  };
  for (const Case& k : cases) {
    // Every tile shows game 1; only the number of games matters here.
    Canvas c(std::vector<std::int32_t>(static_cast<std::size_t>(k.games), 1));
    c.canvas->DrawGameList(0);
    EXPECT_EQ(c.canvas->HitTest(k.x, k.y), k.expected) << k.games << " games at " << k.x << "," << k.y;
  }
}

TEST(GameListCanvas, OneGameReactsOnlyOnRowOneWithHandAndArrow) {
  Canvas c({1});
  c.canvas->DrawGameList(0);
  c.take();
  c.canvas->OnListMouseMove(356, 35);
  // Entering the button sets the hand cursor and redraws the button in its hover form.
  EXPECT_EQ(c.take(), (std::vector<std::string>{"cursor hand", "accelerate-hover 355,34", "copy"}));
  c.canvas->OnListMouseMove(356, 35);  // same point: ignored
  EXPECT_TRUE(c.take().empty());
  c.canvas->OnListMouseMove(400, 140);  // where row 2 would be
  // Leaving it restores the arrow and redraws both the button and the cross of row 1, each
  // followed by a copy.
  EXPECT_EQ(c.take(), (std::vector<std::string>{"cursor arrow", "accelerate 355,34", "copy", "remove 458,10", "copy"}));
  EXPECT_EQ(c.canvas->LastMousePoint(), (CanvasPoint{400, 140}));
}

TEST(GameListCanvas, FourGamesScrollOneGamePerWheelStepAndStopAtBothEnds) {
  Canvas c({1, 2, 3, 4});
  c.canvas->DrawGameList(0);
  auto ops = c.take();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "rect 5,287 472,373 eeeeee/ffffff"), 1);  // the cut-off fourth tile
  // The thumb is the op just before the last copy; with four games it moves 72 pixels per step,
  // from 5 to 77.
  EXPECT_EQ(ops.at(ops.size() - 2), "rect 478,5 483,217 d4d4d4/d4d4d4");
  EXPECT_EQ(c.canvas->ThumbPosition(), 1);

  c.canvas->OnListMouseMove(480, 100);  // onto the thumb: highlighted, 3e long
  EXPECT_EQ(c.take(), (std::vector<std::string>{"cursor hand", "clear 478,5 483x290", "rect 478,5 483,221 e8e8e8/e8e8e8",
                                                "copy"}));

  // A negative wheel distance scrolls down one game.
  c.canvas->OnListWheel(-120);  // towards the user: down one game
  ops = c.take();
  EXPECT_EQ(c.canvas->ListOffset(), 1);
  EXPECT_EQ(c.canvas->ThumbPosition(), 2);
  EXPECT_NE(std::find(ops.begin(), ops.end(), "text 105,37 G2"), ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "text 105,225 G4"), ops.end());
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "accelerate 355,222"), 1);  // three tiles, no fourth
  EXPECT_EQ(ops.at(ops.size() - 2), "rect 478,77 483,293 d4d4d4/d4d4d4");

  const struct {
    int distance, offset, thumb;
  } steps[] = {{-120, 1, 2}, {-1, 1, 2}, {120, 0, 1}, {1, 0, 1}, {-3, 1, 2}};
  for (const auto& s : steps) {
    c.canvas->OnListWheel(s.distance);
    EXPECT_EQ(c.canvas->ListOffset(), s.offset) << s.distance;
    EXPECT_EQ(c.canvas->ThumbPosition(), s.thumb) << s.distance;
  }
}

TEST(GameListCanvas, ThreeGamesHaveNoThumbAndTheStripDoesNothing) {
  Canvas c({1, 2, 3});
  c.canvas->DrawGameList(0);
  auto ops = c.take();
  // No op starts at x 478, so no thumb or strip is drawn for three games.
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const std::string& o) { return o.rfind("rect 478", 0) == 0; }), 0);
  c.canvas->OnListWheel(-120);
  EXPECT_TRUE(c.take().empty());
  c.canvas->OnListMouseDown(480, 50);
  EXPECT_FALSE(c.canvas->DragActive());
  c.canvas->OnListMouseMove(480, 200);
  EXPECT_EQ(c.canvas->ListOffset(), 0);
}

TEST(GameListCanvas, DraggingTheThumbScrollsByWholeSteps) {
  Canvas c({1, 2, 3, 4, 5});  // e = 58
  c.canvas->DrawGameList(0);
  // The press lands on the thumb at y 20, which starts a drag from that point.
  c.canvas->OnListMouseDown(480, 20);
  ASSERT_TRUE(c.canvas->DragActive());
  EXPECT_EQ(c.canvas->DragPoint(), (CanvasPoint{480, 20}));
  c.canvas->OnListMouseMove(480, 77);  // 57 pixels: not yet
  EXPECT_EQ(c.canvas->ListOffset(), 0);
  c.canvas->OnListMouseMove(480, 78);
  EXPECT_EQ(c.canvas->ListOffset(), 1);
  EXPECT_EQ(c.canvas->ThumbPosition(), 2);
  // The drag point moves to where the step happened, so the next step is counted from y 78.
  EXPECT_EQ(c.canvas->DragPoint().y, 78);
  c.canvas->OnListMouseMove(480, 300);  // far below: still one step per move, and never past the end
  c.canvas->OnListMouseMove(480, 400);
  // Five games with three shown allow at most offset 2, however far the mouse goes.
  EXPECT_EQ(c.canvas->ListOffset(), 2);
  // Moving up from the last drag point goes back one step per move.
  c.canvas->OnListMouseMove(480, 0);
  EXPECT_EQ(c.canvas->ListOffset(), 1);
  c.canvas->OnListMouseUp(10, 10);
  EXPECT_FALSE(c.canvas->DragActive());
}

TEST(GameListCanvas, AClickIsDecidedWhereTheButtonIsReleased) {
  Canvas c({1, 2, 3});
  c.canvas->DrawGameList(0);
  c.canvas->OnListMouseDown(400, 40);
  c.canvas->OnListMouseUp(10, 10);  // released outside every hot spot
  EXPECT_TRUE(c.nodeChoices.empty());
  c.canvas->OnListMouseDown(10, 10);
  c.canvas->OnListMouseUp(400, 140);  // pressed elsewhere, released on row 2
  EXPECT_EQ(c.nodeChoices, (std::vector<std::string>{"2"}));
  c.canvas->OnListMouseDown(400, 40);
  c.canvas->OnListMouseUp(460, 11);  // pressed on open, released on the cross: removes
  // Row 1's cross removes game 1 from {1, 2, 3}; the press on the open button does not count.
  EXPECT_EQ(c.saved, (std::vector<std::vector<std::int32_t>>{{2, 3}}));
}

TEST(GameListCanvas, OpenGameFillsTheSingleGamePageAndStartsTheNodeChoice) {
  Canvas c({1, 2, 3, 7});
  c.canvas->DrawGameList(0);
  c.canvas->OnListWheel(-120);
  c.window.takeCalls();
  c.canvas->OpenGame(3);  // row 3 of a list scrolled by one: game 7
  // The opened view carries the game's name, its icon bytes, a GBK status text and a false flag.
  EXPECT_EQ(c.opened, (std::vector<OpenedGameView>{{"G7", "PIC7", text::gbk("当前节点：测速中..."), false}}));
  // Opening a game makes no window calls.
  EXPECT_TRUE(c.window.takeCalls().empty());
  EXPECT_EQ(c.nodeChoices, (std::vector<std::string>{"7"}));
  ASSERT_EQ(c.pages.size(), 1u);
  // The ticket passed with the node choice is still current, since no other page was opened after
  // it.
  EXPECT_TRUE(c.pages[0].current());  // the choice belongs to the page now shown
  const CurrentGame game = c.current.currentGame();
  EXPECT_EQ(game.key, "7");
  EXPECT_EQ(game.routeListUrl, "http://127.0.0.1/route/7.txt");
  EXPECT_EQ(game.region, "1");
  EXPECT_EQ(game.iconBytes, "PIC7");
}

TEST(GameListCanvas, OpeningAGameTheCatalogueLacksKeepsTheProgramAndThePage) {
  Canvas c({42});
  c.canvas->DrawGameList(0);
  // Game 42 is not in the catalogue, so its tile has an empty name and no icon.
  EXPECT_TRUE(c.drew("text 105,37 "));  // a tile without name
  EXPECT_TRUE(c.drew("no-icon 25,23 48x48"));
  c.canvas->OnListMouseUp(400, 40);
  EXPECT_TRUE(c.nodeChoices.empty());
  // Clicking it shows a message instead of opening it, and this does not count as a catalogue
  // failure.
  EXPECT_EQ(c.window.messages, (std::vector<std::string>{"该游戏已不在游戏列表中，请删除后重新添加。"}));
  EXPECT_EQ(c.catalogueFailures, 0);
}

TEST(GameListCanvas, RemovingSavesAtOnceAndRedrawsFromTheTop) {
  Canvas c({1, 2, 3, 4, 5});
  c.canvas->DrawGameList(0);
  c.canvas->OnListWheel(-120);
  c.canvas->RemoveGame(2);  // row 2 of a list scrolled by one: game 3
  EXPECT_EQ(c.saved.back(), (std::vector<std::int32_t>{1, 2, 4, 5}));
  // After a removal the list goes back to the top, with offset 0 and the thumb at 1.
  EXPECT_EQ(c.canvas->ListOffset(), 0);
  EXPECT_EQ(c.canvas->ThumbPosition(), 1);

  Canvas last({6});
  last.canvas->DrawGameList(0);
  last.take();
  // Removing the only game saves an empty list and shows the no-games picture.
  last.canvas->OnListMouseUp(460, 11);
  EXPECT_EQ(last.saved.back(), std::vector<std::int32_t>{});
  EXPECT_TRUE(last.drew("show-no-games"));
}

TEST(GameListCanvas, AMalformedCatalogueDrawsNothingAndIsReported) {
  // A line with only four fields fails the parse, so the draw records nothing and the failure hook
  // runs once.
  Canvas c({1}, "1||A||r||i\n");
  c.canvas->DrawGameList(0);
  EXPECT_TRUE(c.take().empty());
  EXPECT_EQ(c.catalogueFailures, 1);
}

}  // namespace
}  // namespace lanshu::games
