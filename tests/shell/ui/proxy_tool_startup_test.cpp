// Start-up with a stored program list and a proxy tool that hangs, in the real window (offscreen):
// the announcement of every stored program must not hold the window back from its main page, and
// the refresh timer must not make the UI thread wait for the tool either.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <chrono>
#include <optional>

#include "config/settings.h"
#include "platform/network_session_platform.h"
#include "platform/proxy_tool_socket.h"
#include "proxy/proxy_channel.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/main_window.h"
#include "shell/ui/network_session_ui.h"
#include "support/proxy_listeners.h"
#include "support/scratch_dir.h"
#include "support/test_client_state.h"

namespace lanshu::ui {
namespace {

using namespace std::chrono_literals;

// The settings file in memory: twelve stored programs.
class StoredPrograms final : public config::SettingsStore {
 public:
  bool read(std::string& bytes) override {
    bytes = "[EXE]\r\nlujing=";
    for (int i = 0; i < 12; ++i) bytes += "/opt/game" + std::to_string(i) + "/run|";
    bytes += "\r\n";
    return true;
  }
  bool replace(const std::string&) override { return true; }
};

TEST(ProxyToolAtStartUp, TheWindowReachesItsMainPageWithAStalledOrSilentTool) {
  StoredPrograms store;
  config::FileSettings settings(store);
  enum class Kind { Stalled, Silent };
  for (const Kind kind : {Kind::Stalled, Kind::Silent}) {
    SCOPED_TRACE(kind == Kind::Stalled ? "stalled" : "silent");
    lanshu::testing::ScratchDir runtime;
    const std::string socket = platform::ProxyToolSocketPath(runtime.path());
    std::optional<lanshu::testing::StalledListener> stalled;
    std::optional<lanshu::testing::SilentListener> silent;
    if (kind == Kind::Stalled) {
      ASSERT_TRUE(stalled.emplace(socket).ok());
    } else {
      ASSERT_TRUE(silent.emplace(socket).ok());
    }
    const auto tool = platform::MakeProxyToolSocket(socket);
    proxy::ProxyCommandSender sender(*tool, platform::CurrentProcessId);  // the program's own bounds
    lanshu::testing::TestClientState client;
    shell::StartupHooks hooks;
    AppShell shell(hooks, client.state);
    const tunnel::NetworkTunnelServices services = platform::MakeNetworkTunnelServices(runtime.path());
    NetworkSessionUi network(shell, hooks, client.state,
                             {InProcessNetworkSession(client.state, services), services.probe, &sender,
                              [](const std::string&) { return ""; }, &settings});

    const auto start = std::chrono::steady_clock::now();
    shell.start();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(shell.ended());
    EXPECT_TRUE(shell.mainWindow()->isEnabled());
    EXPECT_EQ(shell.shownPage().current(), shell::Page::Games);
    EXPECT_EQ(network.programProxy().rows().size(), 12u);

    // The refresh timer ticks while the proxy runs: every turn of the event loop stays short.
    client.state.acceleration.NetworkMode.store(tunnel::NetworkMode::ProgramProxy);
    auto longest = 0ms;
    const auto end = std::chrono::steady_clock::now() + 2500ms;
    while (std::chrono::steady_clock::now() < end) {
      const auto turn = std::chrono::steady_clock::now();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      longest = std::max(
          longest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - turn));
      QThread::msleep(5);
    }
    EXPECT_LT(longest, 250ms);
    client.state.acceleration.NetworkMode.store(tunnel::NetworkMode::Off);
    hooks.stopWorkers();
  }
}

}  // namespace
}  // namespace lanshu::ui
