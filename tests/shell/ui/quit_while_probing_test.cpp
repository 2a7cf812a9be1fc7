// Quitting while workers run: the exit clean-up stops and joins every worker before the windows
// and the client's state go, a node choice stuck in silent nodes' probes ends with the probes
// running at that moment (no further node is probed), and a worker waiting for an answer from the
// UI thread does not hold up the end. Runs under the sanitizers: a worker touching a destroyed
// port would show here.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/workers.h"
#include "nodes/game_node_choice.h"
#include "nodes/ui/main_node_view.h"
#include "shell/startup.h"
#include "shell/ui/app_shell.h"
#include "support/test_client_state.h"
#include "text/gbk.h"

namespace lanshu::ui {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The program's order: state, windows, then the workers (which go first), stopped by the clean-up.
struct QuittingClient {
  QuittingClient() {
    shell = std::make_unique<AppShell>(hooks, client.state);
    hooks.stopWorkers = [this] {
      shell->port().releaseWaiters();
      workers.stopAll();
    };
    shell->mainWindow()->show();
  }
  ~QuittingClient() { workers.stopAll(); }

  shell::StartupHooks hooks;
  lanshu::testing::TestClientState client;
  std::unique_ptr<AppShell> shell;
  base::Workers workers;
};

void waitFor(const std::atomic<bool>& flag) {
  const auto deadline = SteadyClock::now() + 10s;
  while (!flag.load() && SteadyClock::now() < deadline) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(flag.load());
}

TEST(QuitWhileProbing, TheNodeChoiceEndsWithTheSilentProbeAndTouchesNothingAfter) {
  auto app = std::make_unique<QuittingClient>();
  std::atomic<int> probes{0};
  std::atomic<bool> allInFlight{false};
  std::atomic<SteadyClock::rep> probeEnd{0};
  // A silent node: three echo attempts of 300 ms that all go unanswered.
  const nodes::Prober silent = [&](const std::string&) {
    if (++probes == nodes::kMaxProbesInFlight) allInFlight = true;
    std::this_thread::sleep_for(900ms);
    probeEnd = SteadyClock::now().time_since_epoch().count();
    return 0;
  };
  ui::MainNodeLines lines(app->shell->port());
  const nodes::GameNodeChoice choice{lines,
                                     app->client.state.nodes,
                                     app->workers,
                                     nodes::NodeListSource{"http://127.0.0.1:1", ""},
                                     silent,
                                     [](const std::string&) {
                                       std::string list;  // more silent nodes than are probed at once
                                       for (int i = 1; i <= nodes::kMaxProbesInFlight + 12; ++i)
                                         list += "n||10.0." + std::to_string(i / 200) + "." +
                                                 std::to_string(i % 200 + 1) + "||u||k\n";
                                       return list;
                                     }};
  const games::CurrentGame game{"1", "g", "", "1", "", true};
  nodes::StartChooseGameNode(true, app->client.state.currentGame.open(game), choice);
  waitFor(allInFlight);

  app->shell->destroyMainWindow();  // the tray's "退出程序": the clean-up joins the worker
  app.reset();                      // the windows, the port and the state go
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();  // whatever a worker posted must not run into freed objects
  const auto ended = SteadyClock::now();

  EXPECT_EQ(probes.load(), nodes::kMaxProbesInFlight);  // the nodes after those in flight were never probed
  const SteadyClock::time_point probeEnded{SteadyClock::duration{probeEnd.load()}};
  EXPECT_LT(ended - probeEnded, 1s);
}

TEST(QuitWhileProbing, AWorkerWaitingForTheUiThreadDoesNotHoldUpTheEnd) {
  QuittingClient app;
  std::atomic<bool> reading{false};
  std::atomic<int> reads{0};
  // Answers the boxes the worker asks for while the UI thread still serves it.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  answer.start(5);
  ASSERT_TRUE(app.workers.start("asker", [&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      reading = true;
      app.shell->port().messageBox(text::gbk("还在吗？"), "");  // waits for the UI thread to answer
      ++reads;
    }
  }));
  waitFor(reading);
  const auto start = SteadyClock::now();
  app.shell->destroyMainWindow();  // no event is processed while the clean-up joins
  EXPECT_LT(SteadyClock::now() - start, 1s);
  EXPECT_EQ(app.workers.count(), 0u);
}

}  // namespace
}  // namespace lanshu::ui
