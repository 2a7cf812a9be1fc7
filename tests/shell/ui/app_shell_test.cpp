// The shell's real widgets driven by clicks and by worker threads (offscreen).
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <thread>

#include <gtest/gtest.h>

#include <atomic>

#include "shell/ui/app_shell.h"
#include "shell/ui/splash_window.h"
#include "support/test_client_state.h"
#include "support/ui/qt_controls.h"
#include "text/gbk.h"
#include "shell/network_button.h"
#include "widgets/shadow_window.h"
#include "widgets/skin_widgets.h"

namespace lanshu::ui {
namespace {

// Answers the next message box when it appears and remembers its title and text.
struct BoxWatcher {
  // The last box's title and text; seen counts the boxes answered.
  QString title, text;
  int seen = 0;
  // Must be armed before the click that opens the box: the click blocks in the box's own event
  // loop, and this timer fires inside that loop.
  void arm() {
    QTimer::singleShot(0, [this] { poll(); });
  }
  void poll() {
    // activeModalWidget is null until the box is shown, so the watcher polls again every 5 ms; it
    // answers one box per arm.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      QTimer::singleShot(5, [this] { poll(); });
      return;
    }
    title = box->windowTitle();
    text = box->text();
    ++seen;
    // Closing the box lets the blocked click return, so the checks after the click see its
    // results.
    box->accept();
  }
};

class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // hooks and client are declared before shell, so they are built first and are still alive when
    // the shell is reset.
    shell = std::make_unique<AppShell>(hooks, client.state);
    shell->mainWindow()->show();
  }
  void TearDown() override {
    shell.reset();
  }
  // Controls are looked up by object name; the result is null when no child has that name.
  QAbstractButton* button(const char* name) {
    return shell->mainWindow()->findChild<QAbstractButton*>(QString::fromUtf8(name));
  }
  QTabWidget* tabs() { return shell->mainWindow()->findChild<QTabWidget*>("选择夹"); }
  // Changes the page as the program does: through the shell's page state.
  void showPage(int page) { shell->shownPage().show(static_cast<shell::Page>(page)); }

  shell::StartupHooks hooks;
  lanshu::testing::TestClientState client;
  std::unique_ptr<AppShell> shell;
};

TEST_F(AppShellTest, NavigationButtonsChangePagesAndRefuseWithAMessage) {
  // The network button moves to tab 1, disables itself and enables the game button.
  button("超级按钮_网络")->click();
  EXPECT_EQ(tabs()->currentIndex(), 1);
  EXPECT_TRUE(button("超级按钮_游戏")->isEnabled());
  EXPECT_FALSE(button("超级按钮_网络")->isEnabled());
  button("超级按钮_游戏")->click();
  EXPECT_EQ(tabs()->currentIndex(), 0);

  // From page 4 the network page is refused; the button is enabled by hand because click() does
  // nothing on a disabled button.
  showPage(4);
  button("超级按钮_网络")->setEnabled(true);
  BoxWatcher watcher;
  watcher.arm();
  button("超级按钮_网络")->click();
  EXPECT_EQ(watcher.seen, 1);
  EXPECT_EQ(watcher.title.toStdString(), "信息：");
  EXPECT_EQ(watcher.text.toStdString(), "请先断开游戏加速再打开网络加速！");
  // After the refusal the page stays where it was.
  EXPECT_EQ(tabs()->currentIndex(), 4);
}

TEST_F(AppShellTest, NetworkBusyIsTheButtonsModelStateNotItsPicture) {
  showPage(1);
  button("超级按钮_游戏")->setEnabled(true);
  // A picture put on the button by hand changes nothing: the rules read the model's state.
  shell->port().setPicture("超级按钮_启动代理", "btn_stop_proxy");
  button("超级按钮_游戏")->click();
  EXPECT_EQ(tabs()->currentIndex(), 0);
  showPage(1);
  button("超级按钮_游戏")->setEnabled(true);
  // Sets the button's model state to Stop, which puts the stop picture on it as well; only after
  // this does the game button refuse.
  shell::ShowNetworkButton(client.state.acceleration, shell->port(), tunnel::NetworkButton::Stop);
  EXPECT_EQ(lanshu::testing::ControlPicture(shell->port(), "超级按钮_启动代理"), "btn_stop_proxy");
  BoxWatcher watcher;
  watcher.arm();
  button("超级按钮_游戏")->click();
  EXPECT_EQ(watcher.text.toStdString(), "请先断开网络加速再打开游戏加速！");
  EXPECT_EQ(tabs()->currentIndex(), 1);
}

TEST_F(AppShellTest, ModePanelByClicks) {
  auto* panel = shell->mainWindow()->findChild<QWidget*>("外形框_模式选择");
  // The panel opens at (240, 243) on this click.
  button("超级按钮_客服2")->click();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->pos(), QPoint(240, 243));
  button("超级按钮_模式4")->click();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(button("超级按钮_模式4")->isChecked());
  EXPECT_FALSE(button("超级按钮_模式2")->isChecked());
  EXPECT_EQ(shell->mainWindow()->findChild<QLabel*>("标签_网络模式名称")->text().toStdString(), "模式四");
  // Choosing mode 4 writes 10 into the shared acceleration state, besides the label and the
  // checked button.
  EXPECT_EQ(client.state.acceleration.NetworkVpnStrategy.load(), 10);
  // A click on a checked mode keeps it checked (the program, not the click, sets the state).
  button("超级按钮_模式4")->click();
  EXPECT_TRUE(button("超级按钮_模式4")->isChecked());
}

TEST_F(AppShellTest, CloseHidesMinimiseMinimisesTrayShowsAgain) {
  MainWindow* w = shell->mainWindow();
  showPage(2);
  // Closing hides the window instead of ending the shell.
  button("超级按钮_关闭")->click();
  EXPECT_FALSE(w->isVisible());
  button("超级按钮_最小化")->click();  // nothing while hidden
  EXPECT_FALSE(w->isMinimized());
  // A double click on the tray icon shows the hidden window again on the page it had.
  shell::OnTrayEvent(shell::TrayEvent::LeftDoubleClick, *shell);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(tabs()->currentIndex(), 2);  // same page
  button("超级按钮_最小化")->click();
  EXPECT_TRUE(w->isMinimized());
}

TEST_F(AppShellTest, TrayIconTipAndMenu) {
  // The tip is given in GBK; the tooltip holds it converted to Unicode.
  shell->installTrayIcon(text::gbk("岚枢网游加速器"));
  EXPECT_EQ(shell->trayIcon()->toolTip().toStdString(), "岚枢网游加速器");
  EXPECT_FALSE(shell->trayIcon()->icon().isNull());
  std::vector<std::string> items;
  for (QAction* a : shell->trayMenu()->actions()) items.push_back(a->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"显示窗口", "停止加速", "退出程序"}));

  BoxWatcher watcher;
  watcher.arm();
  // The second item stops acceleration; with no stop hook set it shows the not-accelerating box,
  // which the watcher answers.
  shell->trayMenu()->actions()[1]->trigger();
  EXPECT_EQ(watcher.text.toStdString(), "您还未加速！");
  EXPECT_EQ(watcher.title.toStdString(), "信息：");

  // Later sessions replace the tip through the port.
  shell->port().setText("托盘图标", text::gbk("岚枢网游加速器 - 加速中"));
  EXPECT_EQ(shell->trayIcon()->toolTip().toStdString(), "岚枢网游加速器 - 加速中");
}

TEST_F(AppShellTest, ExitRunsTheCleanUpOnceAndEndsTheWindow) {
  std::vector<std::string> log;
  hooks.hangUpTunnel = [&] { log.push_back("hangUp"); };
  hooks.applyRouteDeletion = [&] { log.push_back("routes"); };
  // The third item exits; calling destroyMainWindow once more afterwards must not run the clean-up
  // a second time, so the log holds each step once.
  shell->trayMenu()->actions()[2]->trigger();
  shell->destroyMainWindow();
  EXPECT_EQ(log, (std::vector<std::string>{"hangUp", "routes"}));
  EXPECT_TRUE(shell->ended());
  EXPECT_EQ(shell->mainWindow(), nullptr);
  // Flushes deleteLater so the main window's controls are really gone before the port looks for
  // them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shell->port().find("超级按钮_游戏"), nullptr);
  shell->port().setText("标签_状态1", "x");  // a write to a gone control is dropped
}

TEST_F(AppShellTest, WorkerWritesArriveOnTheUiThreadInOrder) {
  auto* label = shell->mainWindow()->findChild<QLabel*>("标签_状态2");
  std::vector<QString> seen;
  // Every text the label shows, in order: only the UI thread may touch it.
  const Qt::HANDLE ui = QThread::currentThreadId();
  bool offThread = false;
  // What tasks posted by the worker find on the UI thread (only that thread touches it).
  std::vector<std::string> readBack;
  // Atomic because the loop reads it while the posted tasks increase it.
  std::atomic<int> reads{0};
  // The worker writes through the port from its own thread; the port queues each write to the UI
  // thread.
  std::thread worker([&] {
    QtWindowPort& port = shell->port();
    for (int i = 0; i < 50; ++i) {
      port.setText("标签_状态2", std::to_string(i));
      // After writes 9, 19, 29, 39 and 49 a task is posted; with the page read at the end that
      // makes six tasks, the count the loop waits for.
      if (i % 10 == 9) {
        port.postTask([&] {
          readBack.push_back(label->text().toStdString());
          ++reads;
        });
      }
    }
    port.setPage("选择夹", 3);
    port.postTask([&] {
      readBack.push_back(std::to_string(tabs()->currentIndex()));
      ++reads;
    });
  });
  // Serve the queued calls while the worker runs.
  while (reads.load() < 6) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (QThread::currentThreadId() != ui) offThread = true;
    // Several queued writes may run in one processEvents call, so values can be skipped; only the
    // increasing order is checked below.
    if (seen.empty() || seen.back() != label->text()) seen.push_back(label->text());
  }
  // Once the sixth task has run the worker has nothing left to do, so the join returns promptly.
  worker.join();
  EXPECT_FALSE(offThread);
  // Each posted task sees the write made just before it by the same thread.
  EXPECT_EQ(readBack, (std::vector<std::string>{"9", "19", "29", "39", "49", "3"}));
  EXPECT_EQ(label->text().toStdString(), "49");
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1].toInt(), seen[i].toInt());
}

TEST_F(AppShellTest, PortReachesEveryKindOfControl) {
  using namespace lanshu::testing;
  QtWindowPort& port = shell->port();
  // Text, visibility, enabling, picture, animation and checking are each set through the port and
  // read back through the test helpers.
  port.setText("编辑框_自动IP间隔", "15");
  EXPECT_EQ(ControlText(port, "编辑框_自动IP间隔"), "15");
  port.setText("超级按钮_公告1", text::gbk("新版本上线"));
  port.setVisible("超级按钮_公告1", true);
  EXPECT_TRUE(ControlVisible(port, "超级按钮_公告1"));
  EXPECT_EQ(ControlTextUtf8(port, "超级按钮_公告1"), "新版本上线");
  port.setEnabled("超级按钮_开始加速", false);
  EXPECT_FALSE(ControlEnabled(port, "超级按钮_开始加速"));
  auto* start = shell->mainWindow()->findChild<ImageButton*>("超级按钮_开始加速");
  EXPECT_EQ(start->faceIndex(), 2);  // the grey face
  port.setPicture("图片框_成功延迟", "signal_1");
  EXPECT_EQ(ControlPicture(port, "图片框_成功延迟"), "signal_1");
  port.setAnimating("图片框_加速中", true);
  EXPECT_TRUE(shell->mainWindow()->findChild<PictureBox*>("图片框_加速中")->isAnimating());
  port.setAnimating("图片框_加速中", false);
  port.setChecked("超级按钮_网络国外模式", true);
  EXPECT_TRUE(ControlChecked(port, "超级按钮_网络国外模式"));
  // An unknown name gives null from find.
  EXPECT_EQ(port.find("没有这个控件"), nullptr);
  port.setText("没有这个控件", "x");  // dropped
}

}  // namespace
}  // namespace lanshu::ui

namespace lanshu::ui {
namespace {

TEST(SplashWindow, BusyPictureLabelShadowAndNoInput) {
  SplashWindow splash;
  splash.show();
  // The splash is 170 by 64 pixels and disabled, so it takes no input.
  EXPECT_EQ(splash.size(), QSize(170, 64));
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(splash.isEnabled());
  auto* busy = splash.findChild<PictureBox*>("图片框_加载中");
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->geometry(), QRect(12, 10, 48, 48));
  EXPECT_EQ(busy->picture().toStdString(), "busy");
  EXPECT_TRUE(busy->isAnimating());
  auto* label = splash.findChild<QLabel*>("标签_加载中");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->geometry(), QRect(70, 21, 79, 24));
  EXPECT_EQ(label->text().toStdString(), "加载中...");
  QWidget* shadow = shadow::ShadowOf(&splash);
  ASSERT_NE(shadow, nullptr);
  // The shadow is 3 pixels wider on each side: 170 + 6 = 176 and 64 + 6 = 70.
  EXPECT_EQ(shadow->size(), QSize(176, 70));
}

}  // namespace
}  // namespace lanshu::ui

namespace lanshu::ui {
namespace {

// The splash belongs to the shell, so it is found among the top-level widgets by object name and
// counted only while visible.
bool splashShown() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QStringLiteral("窗口_加载中") && w->isVisible()) return true;
  }
  return false;
}

TEST(AppShellStart, WindowVisibleAndDisabledWhileLoadingThenEnabled) {
  shell::StartupHooks hooks;
  lanshu::testing::TestClientState client;
  AppShell shell(hooks, client.state);
  bool visible = false, enabled = true, splash = false, shadow = true;
  // The hook runs in the middle of start(), so it captures the window's state at that step: shown
  // but disabled, with the splash up and no shadow yet.
  hooks.loadMyGames = [&] {
    visible = shell.mainWindow()->isVisible();
    enabled = shell.mainWindow()->isEnabled();
    splash = splashShown();
    shadow = shadow::ShadowOf(shell.mainWindow()) != nullptr;  // attached only at step 9
  };
  // start() runs the whole sequence before it returns, so the values captured by the hook are
  // already set.
  shell.start();
  EXPECT_TRUE(visible);
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(splash);
  EXPECT_FALSE(shadow);
  EXPECT_TRUE(shell.mainWindow()->isEnabled());
  // Offscreen there may be no system tray, in which case the icon cannot be visible.
  EXPECT_TRUE(shell.trayIcon()->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_EQ(shell.trayIcon()->toolTip().toStdString(), "岚枢网游加速器");
  ASSERT_NE(shadow::ShadowOf(shell.mainWindow()), nullptr);
  // The shadow surrounds the frame by 3 pixels on each side, as it does on the splash.
  EXPECT_EQ(shadow::ShadowOf(shell.mainWindow())->geometry(), shell.mainWindow()->frameGeometry().adjusted(-3, -3, 3, 3));
  // The splash is removed with deleteLater, so deferred deletes are flushed before checking that
  // it is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(splashShown());
  EXPECT_FALSE(shell.ended());
}

}  // namespace
}  // namespace lanshu::ui
