// The game list, the add-game window and the game path in real widgets (offscreen), with the
// catalogue and the icons served over loopback to the real HttpGet and a real qmsoft.ini.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QThread>
#include <QWheelEvent>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/settings.h"
#include "demo_backend.h"
#include "games/ui/add_game_window.h"
#include "games/ui/game_list_widget.h"
#include "games/ui/game_path_dialog.h"
#include "games/ui/game_skin.h"
#include "games/ui/games_ui.h"
#include "games/ui/picture_from_bytes.h"
#include "picture_samples.h"
#include "platform/file_store.h"
#include "platform/http_transport.h"
#include "platform/launcher.h"
#include "port/delay_pumping.h"
#include "support/http/test_http_server.h"
#include "support/recording_window_port.h"
#include "support/scratch_dir.h"
#include "text/gbk.h"
#include "web/http_get.h"
#include "widgets/qt_message_pump.h"

namespace lanshu::ui {
namespace {

using lanshu::testing::readFile;
using lanshu::testing::writeFile;
namespace http = lanshu::testing::http;
using testing::Backend;
using testing::kGreen;
using testing::kOrange;
using testing::kPurple;
using testing::kRed;

// Each test gets a loopback back end serving the demo catalogue, a real qmsoft.ini in a scratch
// folder and a 490 by 343 page hosting the list; start() builds the game area from these.
class GamesWindow : public ::testing::Test {
 protected:
  // The ASSERT ends the test when the server could not listen; the settings wrap the store, which
  // is declared first and so outlives them.
  void SetUp() override {
    ASSERT_TRUE(backend.server.ok());
    store = std::make_unique<platform::FileSettingsStore>(iniPath);
    settings = std::make_unique<config::FileSettings>(*store);
    page.resize(490, 343);
  }

  // Writes the user's games as the ini's [GAME] list line with CR LF endings, wires the area to
  // this fixture's fakes and the real launcher, then runs list widget, catalogue download, the
  // user's games and the first drawing in turn; with no iconFetch, the first test sees every icon
  // requested by the time this returns.
  void start(const std::string& games, games::IconFetch iconFetch = {}) {
    writeFile(iniPath, "[GAME]\r\nlist=" + games + "\r\n");
    GamesWiring wiring;
    wiring.window = &window;
    wiring.fetch = fetch;
    wiring.pump = pump;
    wiring.iconFetch = std::move(iconFetch);
    wiring.catalogueUrl = backend.server.url("/m/gamelist.txt");
    wiring.loadMyGames = [this] { return config::LoadMyGames(*settings); };
    wiring.saveMyGames = [this](const std::vector<std::int32_t>& g) { config::SaveMyGames(*settings, g); };
    wiring.path.settings = settings.get();
    wiring.path.launch = [](const std::string& path) { return platform::LaunchProgram(path); };
    wiring.currentGame = &current;
    wiring.startNodeChoice = [this](const games::CurrentGame& g, base::Generation::Ticket) {
      nodeChoices.push_back(g.key);
    };
    wiring.attachAddGameShadow = [this](QWidget* w) { shadowed.push_back(w); };
    ui = std::make_unique<GamesUi>(std::move(wiring));
    list = ui->createListWidget(&page);
    ui->downloadCatalogue();
    ui->loadMyGames();
    ui->drawFirst();
  }

  // The colour in the middle of the icon of a visible row (1..3).
  QColor iconColour(int row) const { return list->visibleImage().pixelColor(49, 5 + 94 * (row - 1) + 18 + 24); }
  // A name counts as drawn when any pixel in the band 32 to 55 below the row's top, between x 105
  // and 339, has red under 160; for row 2 the top is 99, so y runs 131 to 154.
  bool nameDrawn(int row) const {
    const QImage image = list->visibleImage();
    const int top = 5 + 94 * (row - 1);
    for (int y = top + 32; y < top + 56; ++y) {
      for (int x = 105; x < 340; ++x) {
        if (image.pixelColor(x, y).red() < 160) return true;
      }
    }
    return false;
  }
  // Reads the raw GBK value and converts it; the default ? tells a missing key apart from an empty
  // list.
  std::string gameList() const { return text::gbkToUtf8(config::ReadSetting(*store, "GAME", "list", "?")); }

  // Sends press and release straight to the widget, without the event loop, so the handlers have
  // run when this returns; the release reports no button held.
  void click(QWidget* target, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
  // A vertical angle delta at a point inside the list; 120 is one wheel notch and a negative value
  // scrolls down.
  void wheel(int delta) {
    QWheelEvent event(QPointF(200, 100), list->mapToGlobal(QPointF(200, 100)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &event);
  }

  std::shared_ptr<web::HttpTransport> http = platform::MakeHttpTransport();
  web::Fetch fetch = web::HttpFetch(*http);
  port::MessagePump* pump = nullptr;  // the catalogue blocks unless a test gives a pump
  Backend backend;
  lanshu::testing::ScratchDir dir;
  std::string iniPath = dir / "qmsoft.ini";
  std::unique_ptr<platform::FileSettingsStore> store;
  std::unique_ptr<config::FileSettings> settings;
  lanshu::testing::RecordingWindowPort window;
  std::vector<std::string> nodeChoices;
  games::CurrentGameSlot current;
  std::vector<QWidget*> shadowed;
  QWidget page;
  std::unique_ptr<GamesUi> ui;
  GameListWidget* list = nullptr;
};

// Stricter than a sum: each channel must be within 11 of the expected colour.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

// Five listed games with three rows visible; scrolling moves the first visible index and the cross
// removes the game of its row, saving the list at once.
TEST_F(GamesWindow, TheListShowsIconsScrollsAndTheCrossRemovesAGame) {
  start("1|2|3|4|5|");
  EXPECT_TRUE(near(iconColour(1), kRed)) << iconColour(1).name().toStdString();
  EXPECT_TRUE(near(iconColour(2), kGreen));
  EXPECT_TRUE(near(iconColour(3), QColor(255, 0, 0))) << iconColour(3).name().toStdString();  // the one-pixel GIF, scaled
  for (int row = 1; row <= 3; ++row) EXPECT_TRUE(nameDrawn(row)) << row;
  EXPECT_EQ(list->visibleImage().pixelColor(480, 100), QColor(212, 212, 212));  // the thumb
  EXPECT_EQ(backend.server.requests().size(), 7u);  // the catalogue and every icon, once

  wheel(-120);  // down: games 2 to 4
  EXPECT_EQ(list->model().ListOffset(), 1);
  EXPECT_TRUE(near(iconColour(1), kGreen));
  EXPECT_TRUE(near(iconColour(3), kOrange));
  wheel(-60);  // half a notch does not move yet
  EXPECT_EQ(list->model().ListOffset(), 1);
  // The two halves add up to a full notch: offset 2, so rows show games 3, 4 and 5, with game 5's
  // PCX in row 3.
  wheel(-60);
  EXPECT_EQ(list->model().ListOffset(), 2);
  EXPECT_TRUE(near(iconColour(3), kPurple));  // the PCX icon
  EXPECT_EQ(backend.server.requests().size(), 7u);  // rebuilds use the icon cache

  click(list, QPoint(460, 11));  // the cross of row 1: game 3
  EXPECT_EQ(gameList(), "1|2|4|5|");
  // Removing a game redraws from the top, so row 1 is game 1 again.
  EXPECT_EQ(list->model().ListOffset(), 0);
  EXPECT_TRUE(near(iconColour(1), kRed));

  // Each click removes whatever game is in row 1: games 1, 2, 4 and 5 in turn, leaving an empty
  // list.
  for (int i = 0; i < 4; ++i) click(list, QPoint(460, 11));
  EXPECT_EQ(gameList(), "");
  // With no games the no-games box is shown and the icon spot of row 1 is plain white.
  EXPECT_FALSE(list->findChild<QLabel*>(QStringLiteral("图片框_没有游戏"))->isHidden());
  EXPECT_EQ(list->visibleImage().pixelColor(49, 47), QColor(Qt::white));
}

// As the program runs it: icons come from workers. A stalled icon server (a byte every 0.9 s)
// holds neither the first drawing nor the other icons, and closing the area joins its workers.
TEST_F(GamesWindow, IconsFillTheListAsTheyArriveWhileAStalledOneWaits) {
  // A second server that trickles a valid red PNG; catalogue entry 1 is pointed at it below.
  http::TestHttpServer stalled([](const std::string&, const std::string&) {
    return http::Response(200, "OK", testing::encode(testing::solid(kRed, 32, 32), "png"));
  });
  ASSERT_TRUE(stalled.ok());
  stalled.setTrickle(std::chrono::milliseconds(900));
  // A reference into the back end's files, so the edit changes what the server hands out, since
  // its handler looks paths up per request.
  std::string& catalogue = backend.files["/m/gamelist.txt"];
  const std::string icon1 = backend.server.url("/m/icon/1.png");
  catalogue.replace(catalogue.find(icon1), icon1.size(), stalled.url("/m/icon/1.png"));

  // Icons go through the worker path with a 30 s deadline, longer than the test waits, so for icon
  // 1 only the cancel flag can end the transfer.
  start("1|2|3|", [this](const std::string& url, const std::atomic<bool>& cancelled) {
    return web::HttpGetWithin(*http, url, web::HttpGetLimits{30000, games::kMaxIconBodyBytes, &cancelled});
  });
  for (int row = 1; row <= 3; ++row) EXPECT_TRUE(nameDrawn(row)) << row;  // drawn before any icon
  // Processing events lets results posted by the workers reach the list on this thread; the loop
  // gives up after 20 s.
  const QDeadlineTimer limit(20000);
  while (!(near(iconColour(2), kGreen) && near(iconColour(3), QColor(255, 0, 0))) && !limit.hasExpired()) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  EXPECT_TRUE(near(iconColour(2), kGreen)) << iconColour(2).name().toStdString();
  EXPECT_TRUE(near(iconColour(3), QColor(255, 0, 0))) << iconColour(3).name().toStdString();
  EXPECT_EQ(iconColour(1), QColor(Qt::white));  // still on its way
  ui.reset();  // the stalled download is cancelled and its worker joined
}

// At start-up the catalogue request runs while the windows keep being serviced (the splash turns,
// the tray answers); the list is drawn from it once it has arrived.
TEST_F(GamesWindow, TheWindowsKeepBeingServicedWhileTheCatalogueArrives) {
  // A real Qt pump, so the catalogue download in start() can keep processing events.
  ui::QtMessagePump qtPump;
  pump = &qtPump;
  std::atomic<bool> served{false};
  std::atomic<bool> servedWhileFetching{false};
  // served turns true only when the event loop runs this timer.
  QTimer::singleShot(0, [&served] { served = true; });
  const std::string catalogueUrl = backend.server.url("/m/gamelist.txt");
  // For the catalogue URL only, the fetch waits 200 ms and records whether the timer has fired by
  // then, which needs events to have been processed during start().
  fetch = [&, catalogueUrl](const std::string& url) {
    if (url == catalogueUrl) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      servedWhileFetching = served.load();
    }
    return web::HttpGet(*http, url);
  };
  start("1|2|");
  pump = nullptr;
  EXPECT_TRUE(servedWhileFetching.load());
  for (int row = 1; row <= 2; ++row) EXPECT_TRUE(nameDrawn(row)) << row;
}

// The add-game window lists the whole catalogue, filters it by a substring of the Chinese name,
// and a click on a row adds that game, saves the list and redraws it.
TEST_F(GamesWindow, TheAddGameWindowFindsAGameByAChineseSubstringAndAddsIt) {
  start("1|2|");
  std::vector<std::string> rowsSeen;
  QSize windowSize;
  bool frameless = false;
  // openAddGameWindow blocks while the window runs modally, so the checks are queued on a
  // zero-time timer that fires inside its loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<AddGameWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    windowSize = dialog->size();
    frameless = dialog->windowFlags().testFlag(Qt::FramelessWindowHint);
    // All six catalogue games are listed, the two already chosen included.
    EXPECT_EQ(dialog->list()->count(), 6);
    dialog->searchBox()->setText(QStringLiteral("求生"));
    for (int i = 0; i < dialog->list()->count(); ++i) rowsSeen.push_back(dialog->list()->item(i)->text().toStdString());
    QListWidget* rows = dialog->list();
    // Clicking the only row left, 绝地求生 (game 5), adds it and closes the window.
    click(rows->viewport(), rows->visualItemRect(rows->item(0)).center());
  });
  ui->openAddGameWindow(&page);

  EXPECT_EQ(rowsSeen, std::vector<std::string>{"绝地求生"});
  EXPECT_EQ(windowSize, QSize(617, 370));
  EXPECT_TRUE(frameless);
  EXPECT_EQ(shadowed.size(), 1u);
  EXPECT_EQ(gameList(), "1|2|5|");
  EXPECT_TRUE(near(iconColour(3), kPurple));  // drawn again from the top with the new game

  // A game that is listed already closes the window and adds nothing; the close button changes nothing.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<AddGameWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->searchBox()->setText(QStringLiteral("穿越"));
    // 穿越 matches game 1, which is listed already.
    click(dialog->list()->viewport(), dialog->list()->visualItemRect(dialog->list()->item(0)).center());
  });
  ui->openAddGameWindow(&page);
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<AddGameWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->searchBox()->text().isEmpty());  // each opening starts with an empty search
    // The close button ends the modal run without a choice.
    dialog->findChild<QToolButton*>(QStringLiteral("超级按钮_关闭"))->click();
  });
  ui->openAddGameWindow(&page);
  EXPECT_EQ(gameList(), "1|2|5|");
}

// A click on a row fills the single-game page: the icon box found by its object name, the name
// label, the tab page, the node choice and the current game.
TEST_F(GamesWindow, OpeningAGameShowsItsIconAndNameOnTheSingleGamePage) {
  start("2|");
  QWidget mainWindow;
  auto* icon = new QLabel(&mainWindow);
  icon->setObjectName(QStringLiteral("图片框_游戏ICON"));
  mainWindow.show();
  // x 400, y 40 lies in the first row, game 2's, away from its cross.
  click(list, QPoint(400, 40));
  ASSERT_FALSE(icon->pixmap().isNull());
  EXPECT_TRUE(near(icon->pixmap().toImage().pixelColor(5, 5), kGreen));
  EXPECT_EQ(window.textUtf8("标签_单游戏名称"), "英雄联盟");
  EXPECT_EQ(window.controls["选择夹"].page, 2);
  EXPECT_EQ(nodeChoices, std::vector<std::string>{"2"});
  EXPECT_TRUE(current.currentGame().regionIsChina());
}

// The path is chosen through a real file dialog, kept under [STRAT] by game id in GBK, and started
// with the real launcher.
TEST_F(GamesWindow, TheGamePathIsChosenInTheDialogueKeptPerGameAndStarted) {
  start("1|2|");
  // A name with a blank and Chinese characters, all of which GBK can hold.
  const std::string game = dir / "游戏 启动";
  writeFile(game, "#!/bin/sh\ntouch '" + dir.path() + "started'\n");
  chmod(game.c_str(), 0700);

  click(list, QPoint(400, 40));  // open game 1
  // Game 1 has no stored path yet, so starting only shows the message.
  EXPECT_EQ(ui->startGame(), games::StartGameResult::NoPath);
  EXPECT_EQ(window.messages.back(), "您还未设置该游戏的路径，请点击下方的设置游戏路径");

  QString title;
  QStringList filters;
  // setGamePath blocks in the modal file dialog, so the choice is made from a zero-time timer
  // inside its loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    dialog->selectFile(QString::fromStdString(game));
    static_cast<QDialog*>(dialog)->accept();
  });
  ui->setGamePath(&page);
  EXPECT_EQ(title, QStringLiteral("选择路径"));
  EXPECT_EQ(filters, (QStringList{exeFilter(), executablesFilter()}));
  EXPECT_EQ(text::gbkToUtf8(config::ReadSetting(*store, "STRAT", "1", "")), game);

  // Closing without a choice leaves the earlier path untouched.
  QTimer::singleShot(0, [&] { QApplication::activeModalWidget()->close(); });  // cancelled
  ui->setGamePath(&page);
  EXPECT_EQ(text::gbkToUtf8(config::ReadSetting(*store, "STRAT", "1", "")), game);

  QTimer::singleShot(0, [&] {  // a name that GBK cannot hold is refused, the stored path stays
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Kana and an emoji, which GBK has no codes for.
    const std::string other = dir / "ゲーム😀";
    writeFile(other, "#!/bin/sh\n");
    chmod(other.c_str(), 0700);
    dialog->setDirectory(QString::fromStdString(dir.path()));
    dialog->selectFile(QString::fromStdString(other));
    static_cast<QDialog*>(dialog)->accept();
  });
  ui->setGamePath(&page);
  EXPECT_EQ(window.messages.back(), "该路径含有无法保存的字符，请把游戏放在其他文件夹后重新选择。");
  EXPECT_EQ(text::gbkToUtf8(config::ReadSetting(*store, "STRAT", "1", "")), game);

  // The refused and cancelled choices left the first path, which now starts.
  EXPECT_EQ(ui->startGame(), games::StartGameResult::Started);
  // The script runs detached, so this polls for its marker file for up to about 2 s.
  for (int i = 0; i < 200 && readFile(dir / "started").empty() && access((dir / "started").c_str(), F_OK) != 0; ++i) {
    QThread::msleep(10);
  }
  EXPECT_EQ(access((dir / "started").c_str(), F_OK), 0);
}

// Each skin picture must load with its fixed size.
TEST(GameSkin, TheCarriedPicturesHaveTheirSizes) {
  const GameSkin& skin = gameSkin();
  EXPECT_EQ(skin.accelerate.size(), QSize(92, 30));
  EXPECT_EQ(skin.accelerateHover.size(), QSize(92, 30));
  EXPECT_EQ(skin.remove.size(), QSize(11, 10));
  EXPECT_EQ(skin.removeHover.size(), QSize(11, 10));
  EXPECT_EQ(skin.close.size(), QSize(25, 25));
  EXPECT_EQ(skin.noGames.size(), QSize(430, 270));
  EXPECT_NE(skin.accelerate.pixelColor(46, 3), skin.accelerateHover.pixelColor(46, 3));  // the hover face differs
}

}  // namespace
}  // namespace lanshu::ui

namespace lanshu::ui {
namespace {

// With no games drawn, the list reuses a no-games box it already holds under that object name
// instead of adding a second one, shows it and lets mouse events pass through it.
TEST(GameListWidget, UsesTheNoGamesPictureThatTheMainWindowBringsAlong) {
  games::Catalogue catalogue(nullptr, nullptr);
  catalogue.setCatalogueText("1||A||http://127.0.0.1/r||http://127.0.0.1/i||1\n");
  GameListWidget list(catalogue, {});
  auto* theirs = new QLabel(&list);  // moved over from the stand-in canvas
  theirs->setObjectName(QStringLiteral("图片框_没有游戏"));
  theirs->hide();
  list.model().DrawGameList(0);
  const auto boxes = list.findChildren<QWidget*>(QStringLiteral("图片框_没有游戏"));
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes.front(), theirs);
  EXPECT_FALSE(theirs->isHidden());
  EXPECT_TRUE(theirs->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Two games of one name are two rows; a click adds the game of the row clicked, told apart by its
// catalogue id, whatever the rows' texts say.
TEST(AddGameWindowRows, AClickAddsTheGameOfItsRowWhenTwoShareAName) {
  // Icons fetch as empty bodies here; only rows and ids matter.
  games::Catalogue catalogue([](const std::string&) { return std::string(); }, QtPictureDecoder());
  const std::string same = text::gbk("同名游戏");
  // Games 2 and 3 share one GBK name and differ only in their last field; rows follow catalogue
  // order, so row 1 is game 2 and row 2 is game 3.
  catalogue.setCatalogueText("1||" + text::gbk("问道") + "||r1||i1||1\n2||" + same + "||r2||i2||1\n3||" + same +
                             "||r3||i3||0\n");
  ASSERT_EQ(catalogue.ParseCatalogue(), games::CatalogueStatus::Ok);
  struct Case {
    const char* what;
    int row;
    std::vector<std::int32_t> before, after;
  };
  // The third case clicks game 3's row while game 2, with the same text, is listed: adding 3 shows
  // the row's id decides, not its name.
  const Case cases[] = {
      {"the first of the two", 1, {1}, {1, 2}},
      {"the second of the two", 2, {1}, {1, 3}},
      {"the second while the first is listed", 2, {2}, {2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> games = c.before;
    std::vector<std::vector<std::int32_t>> saved;
    // The save hook records each list it is given; the window updates games in place.
    AddGameWindow window(catalogue, games,
                         AddGameHooks{[&](const std::vector<std::int32_t>& g) { saved.push_back(g); }, {}});
    window.show();
    QListWidget* rows = window.list();
    ASSERT_EQ(rows->count(), 3) << c.what;
    EXPECT_EQ(rows->item(1)->text(), rows->item(2)->text()) << c.what;
    const QPoint at = rows->visualItemRect(rows->item(c.row)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, rows->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(rows->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, rows->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(rows->viewport(), &release);
    EXPECT_EQ(games, c.after) << c.what;
    // Exactly one save per click, holding the new list.
    EXPECT_EQ(saved, std::vector<std::vector<std::int32_t>>{c.after}) << c.what;
  }
}

}  // namespace
}  // namespace lanshu::ui
