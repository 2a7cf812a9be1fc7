// The game session in the real main window: the start button on an opened game, the accelerating
// and success pages with a real ICMP latency, the game's routes applied by netlink on the tunnel's
// interface, the tray tip, the elapsed-time timer, the restart when the interface goes, and the
// stop button. The tunnel itself is a TUN interface "lanshu" of a test network namespace; the dial
// goes through the real dialler to a recording facility whose notifications the test sends from a
// thread of its own, as a facility would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSystemTrayIcon>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "platform/game_session_platform.h"
#include "platform/http_transport.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "session/client_state.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/game_session_ui.h"
#include "shell/ui/main_window.h"
#include "support/http/test_http_server.h"
#include "support/netns.h"
#include "support/scratch_dir.h"
#include "support/tunnel/recording_tunnel_facility.h"
#include "support/ui/qt_controls.h"
#include "text/gbk.h"
#include "tunnel/dial_params.h"
#include "widgets/latency_graph.h"
#include "widgets/skin.h"

namespace lanshu::ui {
namespace {

using namespace std::chrono_literals;
namespace http = lanshu::testing::http;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void makeTunnel(const lanshu::testing::NetNamespace& ns) {
  ns.ip({"tuntap", "add", "dev", "lanshu", "mode", "tun"});
  ns.ip({"addr", "add", "10.8.0.7", "peer", "10.8.0.1", "dev", "lanshu"});
  ns.ip({"link", "set", "lanshu", "up"});
}

// Pages as screenshots for the README when LANSHU_SCREENSHOT_DIR names a folder.
void screenshotAs(QWidget* window, const QString& file) {
  const char* dir = std::getenv("LANSHU_SCREENSHOT_DIR");
  if (dir == nullptr || window == nullptr) return;
  QCoreApplication::processEvents();
  window->grab().save(QDir(QString::fromUtf8(dir)).filePath(file));
}
void screenshot(QWidget* window, const char* name) {
  screenshotAs(window, QStringLiteral("game-") + QString::fromUtf8(name));
}

class GameSessionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LANSHU_REQUIRE_NETNS();
    initSkinResources();
  }
  lanshu::testing::ScratchDir m_temp;  // the private temporary folder: entries and route files
  std::shared_ptr<web::HttpTransport> m_http = platform::MakeHttpTransport();
  // Plays the facility's notification thread.
  void notify(std::uint32_t state, std::uint32_t error = 0) {
    if (m_notifier.joinable()) m_notifier.join();
    lanshu::testing::RecordingTunnelFacility::Notifier n = m_facility.lastNotifier();
    m_notifier = std::thread([n, state, error] { n(state, error); });
  }
  int dials() {
    const std::vector<std::string> calls = m_facility.snapshot();
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("dial ", 0) == 0; }));
  }

  lanshu::testing::RecordingTunnelFacility m_facility;
  session::ClientState m_state{m_facility, [](int) {}};
  std::thread m_notifier;
};

TEST_F(GameSessionWindowTest, StartSuccessTicksRestartAndStop) {
  lanshu::testing::NetNamespace ns("game");
  ASSERT_TRUE(ns.ok());
  makeTunnel(ns);
  lanshu::testing::NetNamespace::Enter inside(ns);  // the UI thread, and every thread it starts
  http::TestHttpServer backend([](const std::string& path, const std::string&) {
    return path == "/m/route/7.txt"
               ? http::Response(200, "OK", "add 10.200.0.0 mask 255.255.0.0 IP METRIC default IF IFZ\r\n")
               : http::Response(404, "Not Found", "");
  });
  ASSERT_TRUE(backend.ok());
  // The demo back end's icon of 星海远征 (48 x 48, the size of the boxes).
  QFile iconFile(QStringLiteral(LANSHU_SOURCE_DIR "/backend/demo/icons/xinghai.png"));
  ASSERT_TRUE(iconFile.open(QIODevice::ReadOnly));
  const QByteArray png = iconFile.readAll();
  const QImage icon = QImage::fromData(png).convertToFormat(QImage::Format_RGB32);
  m_state.currentGame.open({"1", text::gbk("星海远征"), backend.url("/m/route/7.txt"), "1", png.toStdString(), true});
  m_state.nodes.setCurrentGameNode({text::gbk("香港一线"), "127.0.0.1", "player", "node-key"});

  shell::StartupHooks hooks;
  AppShell shell(hooks, m_state);
  GameSessionUi game(shell, hooks, m_state,
                     InProcessGameSession(m_state, platform::MakeGameTunnelServices("game-password", m_temp.path(),
                                                                                    web::HttpFetch(*m_http))));
  QtWindowPort& port = shell.port();
  MainWindow* window = shell.mainWindow();
  window->show();
  shell.shownPage().show(shell::Page::SingleGame);
  port.setEnabled("超级按钮_开始加速", true);
  // The page on the screen and the page the shell knows it shows.
  auto shown = [&](int page) {
    return lanshu::testing::ShownTab(port, "选择夹") == page && static_cast<int>(shell.shownPage().current()) == page;
  };
  auto utf8 = [&](const char* control) { return lanshu::testing::ControlTextUtf8(port, control); };

  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_开始加速"));
  ASSERT_TRUE(waitFor([&] { return shown(3) && utf8("标签_状态2") == "正在 建立高速连接..."; }));
  EXPECT_EQ(utf8("标签_状态1"), "完成 准备高速通道");
  EXPECT_EQ(dials(), 1);
  {
    std::lock_guard lock(m_facility.mutex);
    EXPECT_EQ(m_facility.lastPlan.server, "127.0.0.1");
  }

  notify(tunnel::kRascsConnected);
  ASSERT_TRUE(waitFor([&] { return shown(4); }));
  EXPECT_TRUE(m_state.acceleration.GameAccelerationActive.load());
  EXPECT_EQ(utf8("标签_节点名称"), "香港一线");
  EXPECT_EQ(utf8("标签_模式名称"), "模式二");
  EXPECT_GT(std::stoi(utf8("标签_成功延迟")), 0);  // a real echo from the node
  EXPECT_EQ(shell.trayIcon()->toolTip().toStdString(), "加速成功！ 加速线路：香港一线 丢包 0% 抖动 0ms");
  std::string routes;
  ns.run({"ip", "-4", "route", "show", "dev", "lanshu"}, &routes);
  EXPECT_NE(routes.find("10.200.0.0/16 via 10.8.0.7"), std::string::npos) << routes;
  ASSERT_TRUE(waitFor([&] { return utf8("标签_链接时间") == "00:02"; }, 4s)) << utf8("标签_链接时间");
  // The opened game's icon on both pages.
  for (const char* box : {"图片框_加速中游戏图标", "图片框_加速成功游戏图标"}) {
    auto* picture = qobject_cast<QWidget*>(port.find(box));
    ASSERT_NE(picture, nullptr) << box;
    const QImage seen = picture->grab().toImage();
    for (const QPoint at : {QPoint(24, 24), QPoint(12, 30), QPoint(36, 18)}) {
      EXPECT_EQ(seen.pixelColor(at), icon.pixelColor(at)) << box;
    }
  }

  // The tunnel goes: the next tick stops, and a second later the same node is dialled again.
  ns.ip({"link", "del", "lanshu"});
  ASSERT_TRUE(waitFor([&] { return shown(2); }, 3s));
  EXPECT_FALSE(m_state.acceleration.GameAccelerationActive.load());
  ASSERT_TRUE(waitFor([&] { return shown(3) && dials() == 2; }, 3s));
  makeTunnel(ns);
  notify(tunnel::kRascsConnected);
  ASSERT_TRUE(waitFor([&] { return shown(4); }));

  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_断开连接"));
  EXPECT_TRUE(shown(2));
  EXPECT_FALSE(m_state.acceleration.GameAccelerationActive.load());
  EXPECT_EQ(m_facility.snapshot().back(), "hangUp 41");

  // A failed dial: the error page, its caption, and the way back.
  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_开始加速"));
  ASSERT_TRUE(waitFor([&] { return shown(3) && dials() == 3 && utf8("标签_状态2") == "正在 建立高速连接..."; }));
  {
    std::lock_guard lock(m_facility.mutex);
    m_facility.message = text::gbk("L2TP 连接尝试失败，因为安全层在初始化与远程计算机的协商时遇到一个处理错误。");
  }
  notify(0, 789);
  ASSERT_TRUE(waitFor([&] { return utf8("标签_状态1") == "出错 准备高速通道"; }));
  EXPECT_EQ(utf8("超级按钮_返回游戏界面"), "修复789错误");
  EXPECT_EQ(utf8("标签_错误信息").rfind("789|", 0), 0u);
  screenshot(window, "error.png");
  if (m_notifier.joinable()) m_notifier.join();
}

// The measured link beside the bars: a prober that answers a known series (losses included) feeds
// the session's tick; the success page's graph holds the series, its label and the tray tip the
// jitter and loss of it, and the graph sits beside the bars without covering them.
TEST_F(GameSessionWindowTest, TheSuccessPageGraphsTheMeasuredLink) {
  lanshu::testing::NetNamespace ns("quality");
  ASSERT_TRUE(ns.ok());
  makeTunnel(ns);
  lanshu::testing::NetNamespace::Enter inside(ns);
  http::TestHttpServer backend([](const std::string&, const std::string&) {
    return http::Response(200, "OK", "add 10.200.0.0 mask 255.255.0.0 IP METRIC default IF IFZ\r\n");
  });
  ASSERT_TRUE(backend.ok());
  m_state.currentGame.open({"1", text::gbk("星海远征"), backend.url("/m/route/7.txt"), "1", "", true});
  m_state.nodes.setCurrentGameNode({text::gbk("香港一线"), "127.0.0.1", "player", "node-key"});

  // The success's probe, then one a tick: answered jumps 6, 3, 15, 17, 8, 4 (jitter 53/6, 9 ms),
  // three of ten without answer (30%).
  const std::vector<int> series{40, 46, 0, 43, 58, 41, 0, 0, 49, 45};
  auto probes = std::make_shared<std::atomic<std::size_t>>(0);
  tunnel::GameTunnelServices services =
      platform::MakeGameTunnelServices("game-password", m_temp.path(), web::HttpFetch(*m_http));
  services.probe = [series, probes](const std::string&) { return series[probes->fetch_add(1) % series.size()]; };

  shell::StartupHooks hooks;
  AppShell shell(hooks, m_state);
  GameSessionUi game(shell, hooks, m_state, InProcessGameSession(m_state, std::move(services)));
  QtWindowPort& port = shell.port();
  MainWindow* window = shell.mainWindow();
  window->show();
  shell.shownPage().show(shell::Page::SingleGame);
  port.setEnabled("超级按钮_开始加速", true);
  auto utf8 = [&](const char* control) { return lanshu::testing::ControlTextUtf8(port, control); };
  auto* graph = qobject_cast<LatencyGraph*>(port.find("linkQualityGraph"));
  ASSERT_NE(graph, nullptr);

  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_开始加速"));
  ASSERT_TRUE(waitFor([&] { return dials() == 1; }));
  notify(tunnel::kRascsConnected);
  ASSERT_TRUE(waitFor([&] { return lanshu::testing::ShownTab(port, "选择夹") == 4; }));
  EXPECT_EQ(graph->samples(), std::vector<int>{40});
  ASSERT_TRUE(waitFor([&] { return graph->samples().size() >= series.size(); }, 15s)) << graph->samples().size();
  EXPECT_EQ(graph->samples(), series);
  EXPECT_EQ(utf8("linkQualityFigures"), "丢包 30% 抖动 9ms");
  EXPECT_EQ(shell.trayIcon()->toolTip().toStdString(), "加速成功！ 加速线路：香港一线 丢包 30% 抖动 9ms");
  // The product's bars stay, and the graph covers none of them.
  const QWidget* page = graph->parentWidget();
  EXPECT_TRUE(page->rect().contains(graph->geometry())) << "inside the page";
  for (const char* beside : {"外形框_延迟", "外形框_延迟1", "外形框_延迟2", "标签_延迟数值", "标签_延迟数值3",
                             "标签_成功延迟2", "标签_成功延迟4", "超级按钮_断开连接", "超级按钮_启动游戏"}) {
    auto* other = qobject_cast<QWidget*>(port.find(beside));
    ASSERT_NE(other, nullptr) << beside;
    EXPECT_FALSE(graph->geometry().intersects(other->geometry())) << beside;
  }
  // Drawn: the line in the skin's accent, the lost probes in its alarm colour.
  const QImage drawn = graph->grab().toImage();
  int accent = 0, alarm = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor c = drawn.pixelColor(x, y);
      // Antialiased: near the colour is enough.
      auto near = [&c](const QColor& want) {
        const int distance =
            std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue());
        return distance < 60;
      };
      accent += near(skin_colour::kAccent);
      alarm += near(skin_colour::kAlarm);
    }
  }
  EXPECT_GT(accent, 0);
  EXPECT_GT(alarm, 0);
  if (std::getenv("LANSHU_SCREENSHOT_DIR") != nullptr) {
    // The picture shows half a minute of the graph: the series three times.
    ASSERT_TRUE(waitFor([&] { return graph->samples().size() >= 3 * series.size(); }, 30s));
    screenshotAs(window, QStringLiteral("link_quality.png"));
  }

  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_断开连接"));
  EXPECT_EQ(shell.trayIcon()->toolTip().toStdString().rfind("加速成功！ 加速线路：香港一线 丢包 ", 0), 0u)
      << "the last tip stays after the stop";
  if (m_notifier.joinable()) m_notifier.join();
}

// The same with the demo tunnel: a TUN interface of its own that answers the node's echoes with a
// varying delay, the route list of a game of the demo back end, a lost interface, and the stop that
// takes the interface and the routes with it.
TEST_F(GameSessionWindowTest, WithTheDemoTunnel) {
  lanshu::testing::NetNamespace ns("demo");
  ASSERT_TRUE(ns.ok());
  lanshu::testing::NetNamespace::Enter inside(ns);
  // The demo back end's list of the game, as it publishes it: comments gone, lines joined by CR LF.
  std::string routeList;
  {
    std::istringstream source(lanshu::testing::readFile(LANSHU_SOURCE_DIR "/backend/demo/routes/xinghai.txt"));
    for (std::string line; std::getline(source, line);) {
      if (line.empty() || line[0] == '#') continue;
      routeList += (routeList.empty() ? "" : "\r\n") + line;
    }
  }
  http::TestHttpServer backend(
      [&routeList](const std::string&, const std::string&) { return http::Response(200, "OK", routeList); });
  ASSERT_TRUE(backend.ok());
  QFile iconFile(QStringLiteral(LANSHU_SOURCE_DIR "/backend/demo/icons/xinghai.png"));
  ASSERT_TRUE(iconFile.open(QIODevice::ReadOnly));
  const auto facility = platform::MakeDemoTunnelFacility();
  session::ClientState state(*facility);
  state.currentGame.open(
      {"1", text::gbk("星海远征"), backend.url("/m/route/xinghai.txt"), "1", iconFile.readAll().toStdString(), true});
  state.nodes.setCurrentGameNode({text::gbk("香港一区"), "127.0.0.11", "demo-hk1", "hkkey11"});

  shell::StartupHooks hooks;
  AppShell shell(hooks, state);
  GameSessionUi game(shell, hooks, state,
                     InProcessGameSession(state, platform::MakeGameTunnelServices("game-password", m_temp.path(),
                                                                                  web::HttpFetch(*m_http))));
  auto& local = dynamic_cast<session::GameSession&>(game.session());
  QtWindowPort& port = shell.port();
  MainWindow* window = shell.mainWindow();
  window->show();
  shell.shownPage().show(shell::Page::SingleGame);
  port.setEnabled("超级按钮_开始加速", true);
  // The page on the screen and the page the shell knows it shows.
  auto shown = [&](int page) {
    return lanshu::testing::ShownTab(port, "选择夹") == page && static_cast<int>(shell.shownPage().current()) == page;
  };
  auto utf8 = [&](const char* control) { return lanshu::testing::ControlTextUtf8(port, control); };
  auto routes = [&] {
    std::string out;
    ns.run({"ip", "-4", "route", "show"}, &out);
    return out;
  };

  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_开始加速"));
  ASSERT_TRUE(waitFor([&] { return shown(3) && utf8("标签_状态2") == "正在 建立高速连接..."; }));
  screenshot(window, "accelerating.png");
  ASSERT_TRUE(waitFor([&] { return shown(4); }, 5s));
  EXPECT_EQ(shell.trayIcon()->toolTip().toStdString(), "加速成功！ 加速线路：香港一区 丢包 0% 抖动 0ms");
  EXPECT_NE(routes().find("127.0.10.0/24 via 10.8.0.7 dev lanshu"), std::string::npos) << routes();
  // A live latency: every figure answered, and not all the same.
  std::set<int> seen{std::stoi(utf8("标签_成功延迟"))};
  for (const char* at : {"00:01", "00:02", "00:03", "00:04"}) {
    ASSERT_TRUE(waitFor([&] { return utf8("标签_链接时间") == at; }, 3s)) << at;
    ASSERT_TRUE(waitFor([&] { return local.probesInFlight() == 0; }, 2s));
    seen.insert(std::stoi(utf8("标签_成功延迟")));
  }
  EXPECT_EQ(seen.count(0), 0u);
  EXPECT_GE(seen.size(), 2u);
  screenshot(window, "success.png");

  // The interface goes: stop, a second, and the same node again.
  ns.ip({"link", "del", "lanshu"});
  ASSERT_TRUE(waitFor([&] { return shown(2); }, 3s));
  ASSERT_TRUE(waitFor([&] { return shown(4); }, 5s));
  EXPECT_NE(routes().find("127.0.10.0/24 via 10.8.0.7 dev lanshu"), std::string::npos) << routes();

  ASSERT_NO_FATAL_FAILURE(lanshu::testing::Click(port, "超级按钮_断开连接"));
  EXPECT_TRUE(shown(2));
  ASSERT_TRUE(waitFor([&] { return routes().find("lanshu") == std::string::npos; }, 3s)) << routes();
  EXPECT_FALSE(state.acceleration.GameAccelerationActive.load());
}

}  // namespace
}  // namespace lanshu::ui
