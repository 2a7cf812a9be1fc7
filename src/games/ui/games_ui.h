#pragma once
// The game area as the main window uses it: the catalogue, the list canvas, the add-game window
// and the two buttons of the game path, with what the rest of the program gives them.
//
// Start-up (in this order, on the UI thread): downloadCatalogue(), loadMyGames(), drawFirst().
// Thread: the UI thread.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "games/catalogue.h"
#include "games/current_game.h"
#include "games/game_list_canvas.h"
#include "games/game_path.h"
#include "games/icon_loader.h"
#include "port/delay_pumping.h"
#include "port/window_port.h"
#include "web/http_get.h"

class QWidget;

namespace lanshu::ui {

class GameListWidget;

struct GamesWiring {
  port::WindowPort* window = nullptr;
  // Shows the single game's page through the shell's navigation; empty: written to the tab control.
  std::function<void()> showSingleGamePage;
  web::Fetch fetch;  // HttpGet: the catalogue (and the icons when iconFetch is not given)
  // Services the windows while the catalogue arrives at start-up; the fetch blocks without it.
  port::MessagePump* pump = nullptr;
  // The icons, fetched on worker threads of an IconLoader while the window runs; without it the
  // catalogue fetches them through `fetch` in place.
  games::IconFetch iconFetch;
  std::string catalogueUrl;  // "http://" + BackEndHost + "/m/gamelist.txt"
  std::function<std::vector<std::int32_t>()> loadMyGames;
  std::function<void(const std::vector<std::int32_t>&)> saveMyGames;
  games::GamePathHooks path;                      // readSetting, writeSetting, launch (its window is filled in)
  games::CurrentGameSlot* currentGame = nullptr;  // the program's current game (required)
  // Starts ChooseGameNode for the opened game on a worker thread; nothing is started without it.
  std::function<void(const games::CurrentGame&, base::Generation::Ticket page)> startNodeChoice;
  // The add-game window's drop shadow (RGB(50, 50, 50), size 1); none without it.
  std::function<void(QWidget*)> attachAddGameShadow;
  // The catalogue is empty or malformed: the message has been shown; the program must end now
  // through its normal exit (the main window is destroyed).
  std::function<void()> endProgram;
  // The file dialogue of the game path (UTF-8 path or nullopt); chooseGamePath() when not given.
  std::function<std::optional<std::string>(QWidget*)> choosePath;
};

class GamesUi {
 public:
  explicit GamesUi(GamesWiring wiring);
  ~GamesUi();

  // The canvas 画板_游戏列表, created once as a child of `page` (may be null) at (2, 48).
  GameListWidget* createListWidget(QWidget* page);
  GameListWidget* listWidget() const { return m_list; }
  games::Catalogue& catalogue() { return m_catalogue; }

  void downloadCatalogue();  // fetches catalogueUrl
  void setCatalogueText(std::string text);
  void loadMyGames();
  // DrawGameList(0) during start-up; false when the catalogue is unusable (the message has been
  // shown; the caller ends the program).
  bool drawFirst();

  // 超级按钮_添加游戏: the add-game window, modal to `owner`, then the list from its top.
  void openAddGameWindow(QWidget* owner);
  // 超级按钮_设置游戏路径 and 超级按钮_启动游戏 of the success page.
  void setGamePath(QWidget* parent);
  games::StartGameResult startGame();

 private:
  std::string currentGameKey() const {
    return m_wiring.currentGame ? m_wiring.currentGame->currentGame().key : std::string();
  }
  // The single-game page of an opened game.
  void showOpenedGame(const games::OpenedGameView& game);
  void showPictureBytes(const std::string& control, const std::string& bytes);
  void catalogueFailed();

  GamesWiring m_wiring;
  games::Catalogue m_catalogue;
  GameListWidget* m_list = nullptr;
  std::vector<std::int32_t> m_pendingGames;  // MyGames read before the canvas exists
  bool m_ended = false;
  bool m_firstDraw = false;
  // The icon workers post their results to this object's (the UI) thread. Declared last: the
  // loader joins its workers first, before anything its results would touch goes away.
  QPointer<QWidget> m_liveList;
  std::unique_ptr<QObject> m_iconInbox;
  std::unique_ptr<games::IconLoader> m_iconLoader;
};

}  // namespace lanshu::ui
