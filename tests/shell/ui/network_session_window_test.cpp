// The network page in the real main window with the demo tunnel in a test network namespace that
// has a default gateway: "国外加速", a click of 超级按钮_启动代理 to "加速成功！" with a real echo
// through the TUN interface, the tunnel as the default route beside the domestic blocks, the tray
// tip, the stop faces; a second click (and the tray's "停止加速") back to the routing table of before. Also the program
// list's columns and the interval box as the session's model state, and the program list's view over the rules' rows:
// the stored list shown, a row the user clicks removed by 超级按钮_删除程序 and the list stored again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTreeView>
#include <chrono>
#include <cstdlib>

#include "platform/file_store.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "platform/network_session_platform.h"
#include "proxy/proxy_channel.h"
#include "session/client_state.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/main_window.h"
#include "shell/ui/network_session_ui.h"
#include "support/netns.h"
#include "support/scratch_dir.h"
#include "support/test_client_state.h"
#include "support/ui/qt_controls.h"
#include "text/gbk.h"
#include "widgets/skin.h"

namespace lanshu::ui {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// No proxy tool in this test: every command finds none.
class NoTool final : public proxy::ProxyTransport {
 public:
  proxy::Answer deliver(const std::string&, std::chrono::steady_clock::time_point, std::stop_token) override {
    return {proxy::Delivery::ToolAbsent};
  }
};

TEST(NetworkSessionWindowTest, ForeignStartToSuccessAndStopBackToTheRoutesOfBefore) {
  LANSHU_REQUIRE_NETNS();
  lanshu::testing::ScratchDir runtime;  // the private temporary folder and the settings file
  platform::FileSettingsStore settingsFile(runtime / "qmsoft.ini");
  config::FileSettings settings(settingsFile);
  initSkinResources();
  lanshu::testing::NetNamespace ns("netwin");
  lanshu::testing::NetNamespace gateway("netwingw");
  ASSERT_TRUE(ns.ok() && gateway.ok());
  ASSERT_EQ(lanshu::testing::runCommand({"ip", "link", "add", "vw0", "netns", ns.name(), "type", "veth", "peer", "name",
                                         "vw1", "netns", gateway.name()}),
            0);
  ns.ip({"link", "set", "lo", "up"});
  ns.ip({"addr", "add", "192.0.2.2/24", "dev", "vw0"});
  ns.ip({"link", "set", "vw0", "up"});
  gateway.ip({"addr", "add", "192.0.2.1/24", "dev", "vw1"});
  gateway.ip({"link", "set", "vw1", "up"});
  ns.ip({"route", "add", "default", "via", "192.0.2.1"});
  auto routes = [&] {
    std::string out;
    ns.run({"ip", "-4", "route", "show", "table", "main"}, &out);
    return out;
  };
  const std::string before = routes();
  lanshu::testing::NetNamespace::Enter inside(ns);  // the UI thread, and every thread it starts

  const auto facility = platform::MakeDemoTunnelFacility();
  session::ClientState state(*facility);
  state.nodes.setCurrentNetworkNode({text::gbk("香港全局"), "127.0.0.21", "net-hk1", "hkpass21", "0"});
  NoTool tool;
  proxy::ProxyCommandSender sender(tool, [] { return std::uint64_t{4321}; });
  {
    shell::StartupHooks hooks;
    AppShell shell(hooks, state);
    const tunnel::NetworkTunnelServices services = platform::MakeNetworkTunnelServices(runtime.path());
    NetworkSessionUi network(shell, hooks, state,
                             {InProcessNetworkSession(state, services), services.probe, &sender,
                              [](const std::string&) { return ""; }, &settings});
    QtWindowPort& port = shell.port();
    MainWindow* window = shell.mainWindow();
    window->show();
    // The page, as the navigation button opens it.
    ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_网络"));
    ASSERT_EQ(lanshu::testing::ShownTab(port, "选择夹"), 1);
    ASSERT_EQ(shell.shownPage().current(), shell::Page::Network);
    // What the network node window writes when it closes on this line.
    port.setText("标签_网络节点", text::gbk("当前节点：香港全局"));
    port.setText("标签_网络节点名称", text::gbk("香港全局"));
    auto utf8 = [&](const char* control) { return lanshu::testing::ControlTextUtf8(port, control); };

    auto* list = window->findChild<QTreeView*>(QStringLiteral("超级列表框_程序列表"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->model(), nullptr);
    ASSERT_EQ(list->model()->columnCount(), 4);
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString().toStdString(), "程序名称");
    EXPECT_EQ(list->model()->headerData(3, Qt::Horizontal).toString().toStdString(), "路径");
    EXPECT_EQ(list->columnWidth(1), 80);
    auto* interval = window->findChild<QLineEdit*>(QStringLiteral("编辑框_自动IP间隔"));
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(network.session().autoChangeInterval(), "0");
    interval->setText(QStringLiteral("12"));
    EXPECT_EQ(network.session().autoChangeInterval(), "12");
    interval->setText(QStringLiteral("0"));

    ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_网络国外模式"));
    ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_启动代理"));
    ASSERT_TRUE(waitFor([&] { return state.acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel; }))
        << utf8("标签_网络节点");
    ASSERT_TRUE(waitFor([&] { return utf8("标签_网络节点").rfind("加速成功！ 延迟：", 0) == 0; }));
    EXPECT_GT(std::stoi(utf8("标签_网络节点").substr(std::string("加速成功！ 延迟：").size())), 0) << "a real echo";
    EXPECT_TRUE(waitFor([&] { return lanshu::testing::ControlEnabled(port, "超级按钮_启动代理"); }));
    EXPECT_EQ(lanshu::testing::ControlPicture(port, "超级按钮_启动代理"), "btn_stop_proxy");
    EXPECT_TRUE(waitFor([&] { return shell.trayIcon()->toolTip().toStdString() == "加速成功！ 加速线路：香港全局"; }));
    const std::string during = routes();
    EXPECT_NE(during.find("default dev lanshu"), std::string::npos) << "the tunnel is the default route";
    EXPECT_NE(during.find("1.0.1.0/24 via 192.0.2.1"), std::string::npos) << "domestic blocks via the gateway";
    if (const char* dir = std::getenv("LANSHU_SCREENSHOT_DIR")) {
      QCoreApplication::processEvents();
      window->grab().save(QDir(QString::fromUtf8(dir)).filePath(QStringLiteral("network-connected.png")));
    }

    ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_启动代理"));
    EXPECT_TRUE(waitFor([&] { return utf8("标签_网络节点") == "已断开代理。"; }));
    EXPECT_EQ(state.acceleration.NetworkMode.load(), tunnel::NetworkMode::Off);
    EXPECT_EQ(lanshu::testing::ControlPicture(port, "超级按钮_启动代理"), "btn_start_proxy");

    // The tray's "停止加速": nothing runs, then a running tunnel stops as by the click.
    EXPECT_FALSE(hooks.stopAccelerationFromTray());
    ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_启动代理"));
    ASSERT_TRUE(waitFor([&] {
      return state.acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel &&
             lanshu::testing::ControlEnabled(port, "超级按钮_启动代理");
    }));
    EXPECT_TRUE(hooks.stopAccelerationFromTray());
    EXPECT_TRUE(waitFor([&] { return utf8("标签_网络节点") == "已断开代理。"; }));
    EXPECT_EQ(state.acceleration.NetworkMode.load(), tunnel::NetworkMode::Off);
    hooks.stopWorkers();
  }
  state.dialler.HangUpTunnel();
  EXPECT_EQ(routes(), before);
}

// A left click on `row` of the list, as the user gives it.
void clickRow(QTreeView* list, int row) {
  const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
  for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &event);
  }
}

TEST(NetworkSessionWindowTest, TheProgramListShowsTheRowsAndRemovesTheOneTheUserSelected) {
  lanshu::testing::ScratchDir runtime;
  platform::FileSettingsStore settingsFile(runtime / "qmsoft.ini");
  config::FileSettings settings(settingsFile);
  ASSERT_TRUE(settings.write("EXE", "lujing", "/usr/bin/a|/opt/b|/opt/c|"));
  initSkinResources();
  lanshu::testing::TestClientState client;
  NoTool tool;
  proxy::ProxyCommandSender sender(tool, [] { return std::uint64_t{4321}; });
  shell::StartupHooks hooks;
  AppShell shell(hooks, client.state);
  const tunnel::NetworkTunnelServices services = platform::MakeNetworkTunnelServices(runtime.path());
  NetworkSessionUi network(shell, hooks, client.state,
                           {InProcessNetworkSession(client.state, services), services.probe, &sender,
                            [](const std::string&) { return ""; }, &settings});
  MainWindow* window = shell.mainWindow();
  window->show();
  auto* list = window->findChild<QTreeView*>(QStringLiteral("超级列表框_程序列表"));
  ASSERT_NE(list, nullptr);
  // The page in "指定程序" mode, where the list is uncovered (the mode button is never shown: clicked here as
  // its signal).
  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(shell.port(), "超级按钮_网络"));
  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(shell.port(), "超级按钮_网络制定程序"));
  EXPECT_FALSE(lanshu::testing::ControlVisible(shell.port(), "外形框_网络VPN加速"));
  hooks.loadProgramList();
  QCoreApplication::processEvents();

  auto shown = [&] {
    std::vector<std::string> out;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      out.push_back(model->index(row, 0).data().toString().toStdString() + " " +
                    model->index(row, 1).data().toString().toStdString() + " " +
                    model->index(row, 3).data().toString().toStdString());
    }
    return out;
  };
  EXPECT_EQ(shown(), (std::vector<std::string>{"a 未代理 /usr/bin/a", "b 未代理 /opt/b", "c 未代理 /opt/c"}));

  // Nothing selected: the remove button removes nothing.
  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(shell.port(), "超级按钮_删除程序"));
  EXPECT_EQ(list->model()->rowCount(), 3);

  clickRow(list, 1);
  EXPECT_EQ(network.programProxy().programRows().chosen(), 1);
  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(shell.port(), "超级按钮_删除程序"));
  EXPECT_EQ(shown(), (std::vector<std::string>{"a 未代理 /usr/bin/a", "c 未代理 /opt/c"}));
  EXPECT_EQ(settings.read("EXE", "lujing", "?"), "/usr/bin/a|/opt/c|");
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(shell.port(), "超级按钮_删除程序"));
  EXPECT_EQ(list->model()->rowCount(), 2) << "the removed row was the chosen one; no other is";

  // An added row leaves the user's choice where it was.
  clickRow(list, 1);
  network.programProxy().addProgram("/opt/d");
  EXPECT_EQ(shown().back(), "d 未代理 /opt/d");
  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(shell.port(), "超级按钮_删除程序"));
  EXPECT_EQ(shown(), (std::vector<std::string>{"a 未代理 /usr/bin/a", "d 未代理 /opt/d"}));
  EXPECT_EQ(settings.read("EXE", "lujing", "?"), "/usr/bin/a|/opt/d|");
  hooks.stopWorkers();
}

}  // namespace
}  // namespace lanshu::ui
