/*
 * Connects the game catalogue, the list canvas, the add-game window, the game-path buttons and the
 * icon loader to the main window through the GamesWiring hooks. The constructor fills in the
 * defaults. When icons are fetched in the background, it sends each finished icon back to the UI
 * thread through a queued call on an inbox object. Start-up calls downloadCatalogue, loadMyGames
 * and drawFirst, and MyGames read before the canvas exists wait in m_pendingGames until
 * createListWidget hands them over. A failed catalogue is reported once, and during the first draw
 * ending the program is left to the caller.
 */
#include "games/ui/games_ui.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "base/log.h"
#include "games/ui/add_game_window.h"
#include "games/ui/game_controls.h"
#include "games/ui/game_list_widget.h"
#include "games/ui/game_path_dialog.h"
#include "games/ui/picture_from_bytes.h"
#include "port/delay_pumping.h"
#include "text/gbk.h"
#include "widgets/skin_widgets.h"

namespace lanshu::ui {

GamesUi::GamesUi(GamesWiring wiring) : m_wiring(std::move(wiring)), m_catalogue(m_wiring.fetch, QtPictureDecoder()) {
  m_wiring.path.window = m_wiring.window;
  if (!m_wiring.choosePath) m_wiring.choosePath = [](QWidget* parent) { return chooseGamePath(parent); };
  if (m_wiring.iconFetch) {
    m_iconInbox = std::make_unique<QObject>();
    QObject* inbox = m_iconInbox.get();
    // A queued invokeMethod runs the task on the thread that owns the inbox, which is the thread
    // this constructor runs on, whichever worker posts it.
    auto post = [inbox](std::function<void()> task) {
      QMetaObject::invokeMethod(inbox, std::move(task), Qt::QueuedConnection);
    };
    auto onIcon = [this](games::IconResult icon) {  // on the UI thread
      // An icon the catalogue does not store is dropped. The QPointer is null once the canvas is
      // destroyed, so a late icon then only updates the catalogue.
      if (!m_catalogue.StoreIcon(icon.id, std::move(icon.bytes), std::move(icon.picture))) return;
      if (auto* list = static_cast<GameListWidget*>(m_liveList.data())) list->model().DrawArrivedIcon(icon.id);
    };
    m_iconLoader = std::make_unique<games::IconLoader>(m_wiring.iconFetch, QtPictureDecoder(), post, onIcon);
    m_catalogue.setIconRequester(
        [loader = m_iconLoader.get()](const std::string& id, const std::string& url) { loader->request(id, url); });
  }
}

GamesUi::~GamesUi() {
  // A drawing after this point (the canvas may outlive the area by a moment) asks nobody.
  if (m_iconLoader) m_catalogue.setIconRequester([](const std::string&, const std::string&) {});
  m_iconLoader.reset();
}

GameListWidget* GamesUi::createListWidget(QWidget* page) {
  games::GameListHooks hooks;
  hooks.window = m_wiring.window;
  hooks.showOpenedGame = [this](const games::OpenedGameView& game) { showOpenedGame(game); };
  hooks.currentGame = m_wiring.currentGame;
  hooks.startNodeChoice = m_wiring.startNodeChoice;
  hooks.saveMyGames = m_wiring.saveMyGames;
  hooks.catalogueFailed = [this] { catalogueFailed(); };
  m_list = new GameListWidget(m_catalogue, std::move(hooks), page);
  m_liveList = m_list;
  m_list->move(2, 48);
  // MyGames loaded before this call reach the new canvas here; later loads go straight to it
  // through loadMyGames.
  m_list->model().setMyGames(m_pendingGames);
  return m_list;
}

void GamesUi::downloadCatalogue() {
  if (!m_wiring.fetch) return setCatalogueText({});
  // The splash keeps turning while the back end answers (at most the request's deadline).
  const web::Fetch& fetch = m_wiring.fetch;
  const std::string& url = m_wiring.catalogueUrl;
  if (m_wiring.pump == nullptr) return setCatalogueText(fetch(url));
  setCatalogueText(port::AwaitPumping(*m_wiring.pump, [&fetch, &url] { return fetch(url); }));
}

void GamesUi::setCatalogueText(std::string text) { m_catalogue.setCatalogueText(text::upToFirstZero(text)); }

void GamesUi::loadMyGames() {
  m_pendingGames = m_wiring.loadMyGames ? m_wiring.loadMyGames() : std::vector<std::int32_t>{};
  if (m_list) m_list->model().setMyGames(m_pendingGames);
}

bool GamesUi::drawFirst() {
  // While this flag is set, catalogueFailed shows its message but leaves ending the program to the
  // caller, which reads the false return.
  m_firstDraw = true;
  if (m_list) m_list->model().DrawGameList(0);
  m_firstDraw = false;
  return !m_ended;
}

void GamesUi::openAddGameWindow(QWidget* owner) {
  if (!m_list) return;
  // The window edits a copy. The block below destroys the window before the copy goes back to the
  // model and the list is redrawn from its first game.
  std::vector<std::int32_t> games = m_list->model().myGames();
  AddGameHooks hooks{m_wiring.saveMyGames, m_wiring.attachAddGameShadow};
  {
    AddGameWindow window(m_catalogue, games, hooks, owner);
    window.exec();
  }
  m_list->model().setMyGames(std::move(games));
  m_list->model().DrawGameList(0);
}

void GamesUi::setGamePath(QWidget* parent) {
  const std::optional<std::string> chosen = m_wiring.choosePath(parent);
  std::optional<std::string> path;
  if (chosen) {
    // The settings file is GBK: a path with a character that GBK cannot hold would come back as
    // another path, so it is not stored and the user hears why.
    path = text::utf8ToGbk(*chosen);
    if (text::gbkToUtf8(*path) != *chosen) {
      log::warning("games", "the chosen game path cannot be stored in the settings file: " + *chosen);
      if (m_wiring.window) {
        m_wiring.window->messageBox(text::gbk("该路径含有无法保存的字符，请把游戏放在其他文件夹后重新选择。"), "");
      }
      return;
    }
  }
  // A cancelled dialogue also reaches SetGamePath, with nullopt as the path.
  games::SetGamePath(m_wiring.path, currentGameKey(), path);
}

games::StartGameResult GamesUi::startGame() { return games::StartGame(m_wiring.path, currentGameKey()); }

void GamesUi::showOpenedGame(const games::OpenedGameView& game) {
  // The icon is shown even without a window port; the name, the page, the start button and the
  // node line need the port.
  showPictureBytes(games::controls::kGameIcon, game.iconBytes);
  if (m_wiring.window == nullptr) return;
  m_wiring.window->setText(games::controls::kSingleGameName, game.name);
  if (m_wiring.showSingleGamePage) {
    m_wiring.showSingleGamePage();
  } else {
    m_wiring.window->setPage(games::controls::kTabControl, games::controls::kSingleGamePage);
  }
  m_wiring.window->setEnabled(games::controls::kStartAcceleration, game.startEnabled);
  m_wiring.window->setText(games::controls::kGameNodeInfo, game.nodeLine);
}

void GamesUi::showPictureBytes(const std::string& control, const std::string& bytes) {
  const QString name = QString::fromUtf8(control);
  const QImage image = PictureFromBytes(bytes);
  const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
  // Top-level windows are searched in order, and the first match ends the search. Within one
  // window, a PictureBox is preferred to a QLabel of the same name. An undecodable icon is passed
  // on as an empty pixmap.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* box = top->findChild<PictureBox*>(name)) {
      box->setPicture(pixmap);  // scaled to the box, proportions kept
      return;
    }
    if (auto* label = top->findChild<QLabel*>(name)) {
      label->setScaledContents(true);
      label->setPixmap(pixmap);
      return;
    }
  }
  log::debug("games", "no picture box " + control + " to show the game's icon in");
}

void GamesUi::catalogueFailed() {
  // m_ended makes the message and the exit happen at most once, however often the model reports a
  // failure.
  if (m_ended) return;
  m_ended = true;
  if (m_wiring.window) m_wiring.window->messageBox(games::catalogueErrorMessage(), "");
  if (m_firstDraw) return;  // start-up ends the program itself
  if (m_wiring.endProgram) {
    m_wiring.endProgram();
  } else {
    QApplication::exit(0);
  }
}

}  // namespace lanshu::ui
