// The two node windows in the real main window: opened by their buttons, the list loaded and
// probed, a row ticked by the user, 确定, and the main window's labels afterwards. Lists and
// latencies are injected; everything else is the real thing. Each window is also saved as a
// picture under the build folder (node-windows/).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nodes/ui/node_list_widget.h"
#include "nodes/ui/node_window.h"
#include "shell/startup.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/main_window.h"
#include "shell/ui/nodes_wiring.h"
#include "support/test_client_state.h"
#include "support/ui/qt_controls.h"
#include "text/gbk.h"
#include "widgets/skin.h"

namespace lanshu::ui {
namespace {

using nodes::NodeWindowKind;

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    // Called from a queued call or a timer: deliver the workers' queued calls explicitly, as a
    // nested loop need not dispatch the source it is already in.
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// Saves the window as a picture under the build folder. Under a real X server with a compositing
// manager (LANSHU_NODE_SHOTS names a folder) the screen around the window is saved there as well,
// drop shadow included: the pictures of docs/screenshots.
void savePicture(QWidget* window, const char* name) {
  const QString dir = QStringLiteral(LANSHU_BINARY_DIR "/node-windows");
  QDir().mkpath(dir);
  window->grab().save(dir + "/" + name);
  const QByteArray shots = qgetenv("LANSHU_NODE_SHOTS");
  if (shots.isEmpty() || window->screen() == nullptr) return;
  waitFor([] { return false; }, 500);  // the shadow and the compositor paint
  const QRect around = window->frameGeometry().adjusted(-12, -12, 12, 12);
  const QPixmap screen = window->screen()->grabWindow(0, around.x(), around.y(), around.width(), around.height());
  QDir().mkpath(QString::fromLocal8Bit(shots));
  EXPECT_TRUE(screen.save(QString::fromLocal8Bit(shots) + "/" + name)) << name;
}

// Runs `inside` on the modal window that a click opens, then closes the window if `inside` left
// it open (so that a failed expectation cannot hang the test).
void withModalWindow(const std::function<void(NodeWindow&)>& inside) {
  QTimer::singleShot(10, [inside] {
    auto* window = qobject_cast<NodeWindow*>(QApplication::activeModalWidget());
    if (window == nullptr) {
      ADD_FAILURE() << "no node window is open";
      return;
    }
    inside(*window);
    if (window->isVisible()) window->done(QDialog::Rejected);
  });
}

// Answers the next message box with OK and keeps its text.
void answerNextMessageBox(QString* text) {
  QTimer::singleShot(10, [text] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      *text = box->text();
      box->accept();
    }
  });
}

struct Rig {
  Rig() {
    initSkinResources();
    shell = std::make_unique<AppShell>(startup, client.state);
    shell->start();
    nodes::NodeWindowHooks h;
    h.fetchList = [this](bool foreign) { return lists[foreign]; };
    h.probe = [this](const std::string& address) {
      if (address == held) {
        while (!released) QThread::msleep(5);
      }
      return latency.count(address) ? latency.at(address) : 0;
    };
    h.readSetting = [this](const std::string& s, const std::string& k, const std::string& d) {
      return settings.count(s + "/" + k) ? settings[s + "/" + k] : d;
    };
    h.writeSetting = [this](const std::string& s, const std::string& k, const std::string& v) {
      settings[s + "/" + k] = v;
    };
    h.resendProxyLine = [this](const nodes::NetworkNode& n) { resent.push_back(n.name); };
    windows = InstallNodes(*shell, startup, client.state.nodes, std::move(h));
  }
  ~Rig() {
    released = true;
    windows.reset();
    startup.stopWorkers = {};  // it points at the node windows just gone
  }

  QAbstractButton* button(const char* name) {
    return shell->mainWindow()->findChild<QAbstractButton*>(QString::fromUtf8(name));
  }
  std::string label(const char* name) { return lanshu::testing::ControlTextUtf8(shell->port(), name); }

  lanshu::testing::TestClientState client;
  shell::StartupHooks startup;
  std::unique_ptr<AppShell> shell;
  std::map<bool, std::string> lists;
  std::map<std::string, int> latency;
  std::map<std::string, std::string> settings;
  std::string held;
  std::atomic<bool> released = false;
  nodes::GameNode gameNode() const { return client.state.nodes.currentGameNode(); }
  nodes::NetworkNode networkNode() const { return client.state.nodes.currentNetworkNode(); }
  std::vector<std::string> resent;
  std::unique_ptr<NodesUi> windows;
};

TEST(NodeWindowsInShell, GameWindowFromTheGamePage) {
  Rig rig;
  rig.lists[true] = text::gbk("东京||10.0.0.1||u1||k1\r\n大阪||10.0.0.2||u2||k2\r\n首尔||10.0.0.3||u3||k3\r\n");
  rig.latency = {{"10.0.0.1", 40}, {"10.0.0.2", 40}, {"10.0.0.3", 160}};
  rig.settings["JDXZ/auto"] = "1";
  ASSERT_NE(rig.button("超级按钮_节点选择"), nullptr);

  withModalWindow([&](NodeWindow& w) {
    EXPECT_EQ(w.size(), QSize(580, 363));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    const auto child = [&](const char* name) { return w.findChild<QWidget*>(QString::fromUtf8(name)); };
    EXPECT_EQ(child("超级按钮_国外")->geometry(), QRect(11, 40, 100, 26));
    EXPECT_EQ(child("超级按钮_国内")->geometry(), QRect(122, 40, 100, 26));
    EXPECT_EQ(child("超级按钮_确定")->geometry(), QRect(503, 326, 65, 29));
    EXPECT_EQ(child("超级按钮_关闭")->geometry(), QRect(548, 0, 25, 25));
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(child("超级按钮_自动选择最优节点"))->isChecked());
    NodeListWidget* list = w.list();
    EXPECT_EQ(list->objectName(), QStringLiteral("超级列表框1"));
    EXPECT_EQ(list->columnCount(), 5);
    EXPECT_TRUE(list->isColumnHidden(2) && list->isColumnHidden(4));
    EXPECT_EQ(list->columnWidth(0), 300);

    ASSERT_TRUE(waitFor([&] { return !rig.windows->model(NodeWindowKind::Game).testing(); }));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("40ms"));
    EXPECT_FALSE(list->topLevelItem(0)->icon(1).isNull());
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);  // the automatic choice
    // The user ticks the third row: the choice moves there.
    list->topLevelItem(2)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    // Clearing it again ticks it again.
    list->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);
    savePicture(&w, "game_node_window.png");
    qobject_cast<QAbstractButton*>(child("超级按钮_确定"))->click();
    EXPECT_FALSE(w.isVisible());
  });
  rig.button("超级按钮_节点选择")->click();  // modal: returns when the window has closed

  EXPECT_EQ(rig.gameNode(), (nodes::GameNode{text::gbk("首尔"), "10.0.0.3", "u3", "k3"}));
  EXPECT_EQ(rig.label("标签_节点信息"), "当前节点：首尔");
  EXPECT_TRUE(rig.button("超级按钮_开始加速")->isEnabled());
}

TEST(NodeWindowsInShell, NetworkWindowFromTheNetworkPage) {
  Rig rig;
  rig.lists[false] = text::gbk("上海拨号||10.3.0.1||nu||np||0\r\n北京代理||10.3.0.2||su||sp||1080\r\n");
  rig.latency = {{"10.3.0.1", 20}, {"10.3.0.2", 10}};
  rig.held = "10.3.0.2";  // its probe waits until the test lets it go

  QString message;
  withModalWindow([&](NodeWindow& w) {
    EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("超级按钮_国内"))->geometry(), QRect(10, 40, 100, 26));
    EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("超级按钮_国外"))->geometry(), QRect(120, 40, 100, 26));
    EXPECT_EQ(w.list()->objectName(), QStringLiteral("超级列表框2"));
    EXPECT_EQ(w.list()->columnCount(), 6);
    auto* close = w.findChild<QAbstractButton*>(QStringLiteral("超级按钮_关闭"));
    ASSERT_TRUE(waitFor([&] { return w.list()->topLevelItemCount() == 2; }))
        << w.list()->topLevelItemCount() << " rows, testing " << rig.windows->model(NodeWindowKind::Network).testing();
    // While the probe runs the cross refuses.
    answerNextMessageBox(&message);
    close->click();
    EXPECT_EQ(message, QStringLiteral("请等待测速完成。"));
    EXPECT_TRUE(w.isVisible());
    rig.released = true;
    ASSERT_TRUE(waitFor([&] { return !rig.windows->model(NodeWindowKind::Network).testing(); }));
    EXPECT_TRUE(w.list()->topLevelItem(0)->checkState(0) == Qt::Unchecked);  // automatic choice off
    w.list()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    savePicture(&w, "network_node_window.png");
    w.findChild<QAbstractButton*>(QStringLiteral("超级按钮_确定"))->click();
    EXPECT_FALSE(w.isVisible());
  });
  rig.button("超级按钮_网络节点选择")->click();

  EXPECT_EQ(rig.networkNode().address, "10.3.0.1");
  EXPECT_EQ(rig.label("标签_网络节点"), "当前节点：上海拨号");
  EXPECT_EQ(rig.label("标签_网络节点名称"), "上海拨号");
  EXPECT_TRUE(waitFor([&] { return rig.label("标签_网络VPN延迟") == "20"; }));
  EXPECT_EQ(rig.resent, (std::vector<std::string>{text::gbk("上海拨号")}));
}

}  // namespace
}  // namespace lanshu::ui
