// lanshu-cli status [--watch] | repair-network: what the lanshu service runs, and putting back what
// a killed session left.
//   status:         the game and network sessions' current views, one line each; --watch then
//                   follows them as accelerate and network start print them, until Ctrl-C or
//                   SIGTERM (0) or the service goes away (1).
//   repair-network: the service puts back the routes and processes that a session killed without
//                   its clean-up left (it does so at its own start too).
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/console_session.h"
#include "cli/service_client.h"
#include "cli/stop_signals.h"
#include "session/event_loop.h"
#include "text/gbk.h"

namespace lanshu::cli {
namespace {

constexpr auto kAnswerWait = std::chrono::seconds(10);

std::string gameLine(const session::GameSessionView& view) {
  std::string line = std::string("game: ") + session::GameSessionStateName(view.state);
  if (!view.nodeName.empty()) line += "  node " + text::gbkToUtf8(view.nodeName);
  if (view.state == session::GameSessionState::Accelerated)
    line += "  latency " + std::to_string(view.latencyMs) + " ms";
  if (view.elapsedSeconds) line += "  elapsed " + session::ElapsedText(*view.elapsedSeconds);
  if (!view.errorText.empty() && view.state == session::GameSessionState::Error) {
    line += "  " + text::gbkToUtf8(view.errorText);
  }
  return line;
}

std::string networkLine(const session::NetworkSessionView& view) {
  std::string line = std::string("network: ") + session::NetworkSessionStateName(view.state);
  if (!view.statusText.empty()) line += "  " + text::gbkToUtf8(view.statusText);
  return line;
}

int runStatus(const Args& args) {
  const bool watch = args.size() == 1 && args[0] == "--watch";
  if (!args.empty() && !watch) return usageError("usage: lanshu-cli status [--watch]");
  const StopSignals stopSignals;  // before any thread starts

  session::EventLoop loop;
  std::unique_ptr<client::ServiceConnection> connection = ConnectToService(loop);
  if (!connection) return 1;
  bool gameSeen = false;
  bool networkSeen = false;
  bool lost = false;
  std::optional<protocol::Answer> answered;
  GameViewPrinter gamePrinter(stdout);
  NetworkViewPrinter networkPrinter;
  connection->addGameViewListener([&](const session::GameSessionView& view) {
    if (!gameSeen) {
      gameSeen = true;
      std::printf("%s\n", gameLine(view).c_str());
      std::fflush(stdout);
      gamePrinter.baseline(view);
    } else {
      gamePrinter.show(view);
    }
  });
  connection->addNetworkViewListener([&](const session::NetworkSessionView& view) {
    if (!networkSeen) {
      networkSeen = true;
      std::printf("%s\n", networkLine(view).c_str());
      std::fflush(stdout);
      networkPrinter.baseline(view);
    } else {
      networkPrinter.show(view);
    }
  });
  connection->addLostListener([&](const std::string& why) {
    lost = true;
    std::fprintf(stderr, "lanshu-cli: %s\n", why.c_str());
  });
  if (watch) connection->request(protocol::Subscribe{});
  connection->request(protocol::Status{}, [&](const protocol::Answer& answer) { answered = answer; });
  // The current views follow the answer.
  loop.runUntil([&] { return lost || (answered && (!answered->ok || (gameSeen && networkSeen))); }, kAnswerWait);
  if (lost) return 1;
  if (!answered) return failure("the lanshu service did not answer");
  if (!answered->ok) return failure(answered->message);
  if (!watch) return 0;

  int exitCode = -1;
  std::thread signals([&] {
    if (stopSignals.wait() != 0) loop.postToUi([&] { exitCode = 0; });
  });
  loop.runUntil([&] { return exitCode >= 0 || lost; }, std::chrono::hours(24 * 365));
  StopSignals::end(signals);
  signals.join();
  return lost && exitCode < 0 ? 1 : 0;
}

int runRepairNetwork(const Args& args) {
  if (!args.empty()) return usageError("usage: lanshu-cli repair-network");
  return AskService(protocol::RepairNetwork{}, "the routes and processes a stopped session left are put back");
}

}  // namespace

Command StatusCommand() {
  return Command{"status", "status [--watch]  (what the lanshu service runs; --watch follows it, Ctrl-C stops)",
                 runStatus};
}

Command RepairNetworkCommand() {
  return Command{"repair-network", "repair-network  (the lanshu service puts back the routes a killed session left)",
                 runRepairNetwork};
}

int AskService(protocol::Request request, const char* done) {
  session::EventLoop loop;
  std::unique_ptr<client::ServiceConnection> connection = ConnectToService(loop);
  if (!connection) return 1;
  std::optional<protocol::Answer> answered;
  connection->request(std::move(request), [&](const protocol::Answer& answer) { answered = answer; });
  // The repairs start programs and wait for them: minutes at worst.
  loop.runUntil([&] { return answered.has_value() || !connection->connected(); }, std::chrono::minutes(5));
  if (!answered) return failure("the lanshu service did not answer");
  if (!answered->ok) return failure(answered->message);
  if (done != nullptr) {
    std::printf("%s\n", done);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace lanshu::cli
