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
#include <QMetaProperty>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nodes/ui/node_list_widget.h"
#include "nodes/ui/node_rows_model.h"
#include "nodes/ui/node_window.h"
#include "shell/startup.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/main_window.h"
#include "shell/ui/nodes_wiring.h"
#include "support/map_settings.h"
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

// A cell of the list as the view shows it.
QVariant cell(NodeListWidget* list, int row, int column, int role = Qt::DisplayRole) {
  return list->model()->data(list->model()->index(row, column), role);
}
bool ticked(NodeListWidget* list, int row) { return cell(list, row, 0, Qt::CheckStateRole).toInt() == Qt::Checked; }
// The user's click on a row's box, as the view's delegate hands it to the model.
void setTick(NodeListWidget* list, int row, bool on) {
  list->model()->setData(list->model()->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// Every text that `window` and its children hold: their string properties (texts, tool tips,
// titles, names, ...) and whatever data an item view's model gives for any role and cell.
QStringList everyText(QWidget* window) {
  QStringList texts;
  QList<QObject*> objects = window->findChildren<QObject*>();
  objects.prepend(window);
  for (QObject* object : objects) {
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
      const QVariant value = meta->property(i).read(object);
      if (value.canConvert<QString>()) texts << value.toString();
    }
    for (const QByteArray& name : object->dynamicPropertyNames()) texts << object->property(name).toString();
    if (auto* view = qobject_cast<QAbstractItemView*>(object); view != nullptr && view->model() != nullptr) {
      const QAbstractItemModel* model = view->model();
      for (int role = 0; role <= Qt::UserRole + 16; ++role) {
        for (int c = 0; c < model->columnCount(); ++c) {
          texts << model->headerData(c, Qt::Horizontal, role).toString();
          for (int r = 0; r < model->rowCount(); ++r) texts << model->index(r, c).data(role).toString();
        }
      }
    }
  }
  return texts;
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
    h.settings = &settings;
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
  lanshu::testing::MapSettings settings;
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
    EXPECT_EQ(list->model()->columnCount(), 2);  // 节点名称 and 延迟: a row's other fields stay in the rules
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal), QStringLiteral("节点名称"));
    EXPECT_EQ(list->columnWidth(0), 300);

    ASSERT_TRUE(waitFor([&] { return !rig.windows->model(NodeWindowKind::Game).testing(); }));
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(cell(list, 0, 0), QStringLiteral("东京"));
    EXPECT_EQ(cell(list, 0, 1), QStringLiteral("40ms"));
    EXPECT_FALSE(cell(list, 0, 1, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(ticked(list, 0));  // the automatic choice
    // The user ticks the third row: the choice moves there.
    setTick(list, 2, true);
    EXPECT_FALSE(ticked(list, 0));
    EXPECT_TRUE(ticked(list, 2));
    // Clearing it again ticks it again.
    setTick(list, 2, false);
    EXPECT_TRUE(ticked(list, 2));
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
    EXPECT_EQ(w.list()->model()->columnCount(), 2);
    auto* close = w.findChild<QAbstractButton*>(QStringLiteral("超级按钮_关闭"));
    ASSERT_TRUE(waitFor([&] { return w.list()->model()->rowCount() == 2; }))
        << w.list()->model()->rowCount() << " rows, testing " << rig.windows->model(NodeWindowKind::Network).testing();
    // While the probe runs the cross refuses.
    answerNextMessageBox(&message);
    close->click();
    EXPECT_EQ(message, QStringLiteral("请等待测速完成。"));
    EXPECT_TRUE(w.isVisible());
    rig.released = true;
    ASSERT_TRUE(waitFor([&] { return !rig.windows->model(NodeWindowKind::Network).testing(); }));
    EXPECT_FALSE(ticked(w.list(), 0));  // automatic choice off
    setTick(w.list(), 0, true);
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

// The rows' secrets (game keys, network passwords) and the other fields the list does not show
// reach no widget: no text, property or item data of either window holds them, while the rows
// are listed, probed and one is chosen. 确定 still writes them.
TEST(NodeWindowsInShell, NoWidgetHoldsARowsSecret) {
  Rig rig;
  rig.lists[true] = text::gbk("东京||10.0.0.1||game-user-1||GameKey-5821\r\n大阪||10.0.0.2||u2||GameKey-9034\r\n");
  rig.lists[false] = text::gbk("上海拨号||10.3.0.1||net-user-7||NetPass-4417||0\r\n");
  rig.latency = {{"10.0.0.1", 40}, {"10.0.0.2", 60}, {"10.3.0.1", 20}};
  rig.settings["JDXZ/auto"] = "1";
  rig.settings["WLJD/auto"] = "1";
  const QStringList secrets{QStringLiteral("GameKey-5821"), QStringLiteral("GameKey-9034"),
                            QStringLiteral("NetPass-4417"), QStringLiteral("game-user-1"),
                            QStringLiteral("net-user-7")};
  const auto expectNoSecret = [&](QWidget* window, const char* when) {
    const QStringList texts = everyText(window);
    EXPECT_GT(texts.size(), 20) << when;  // the walk did reach the widgets
    EXPECT_TRUE(texts.contains(QStringLiteral("东京")) || texts.contains(QStringLiteral("上海拨号"))) << when;
    for (const QString& text : texts) {
      for (const QString& secret : secrets) {
        EXPECT_FALSE(text.contains(secret)) << when << ": " << text.toStdString();
      }
    }
  };

  withModalWindow([&](NodeWindow& w) {
    ASSERT_TRUE(waitFor([&] { return !rig.windows->model(NodeWindowKind::Game).testing(); }));
    ASSERT_EQ(w.list()->model()->rowCount(), 2);
    expectNoSecret(&w, "game window, probed");
    setTick(w.list(), 1, true);
    expectNoSecret(&w, "game window, row chosen");
    w.findChild<QAbstractButton*>(QStringLiteral("超级按钮_确定"))->click();
  });
  rig.button("超级按钮_节点选择")->click();
  EXPECT_EQ(rig.gameNode(), (nodes::GameNode{text::gbk("大阪"), "10.0.0.2", "u2", "GameKey-9034"}));

  withModalWindow([&](NodeWindow& w) {
    ASSERT_TRUE(waitFor([&] { return !rig.windows->model(NodeWindowKind::Network).testing(); }));
    ASSERT_EQ(w.list()->model()->rowCount(), 1);
    expectNoSecret(&w, "network window, probed");
    w.findChild<QAbstractButton*>(QStringLiteral("超级按钮_确定"))->click();
  });
  rig.button("超级按钮_网络节点选择")->click();
  EXPECT_EQ(rig.networkNode().password, "NetPass-4417");
  expectNoSecret(rig.shell->mainWindow(), "main window");
}

}  // namespace
}  // namespace lanshu::ui
