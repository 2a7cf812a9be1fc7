// lanshu-cli network start --global|--foreign [--mode 1-4] [--node NAME] [--auto-change MINUTES]
//   The network page's session without windows, run by the lanshu service (this program runs as the
//   user: it finds the node and prints the service's views): one line per change of its status line
//   (and of the tray tip, and a drawn node), Ctrl-C or SIGTERM stops it (the service hangs up and
//   applies the delete list) and ends with 0. A start that fails, or a lost service, ends with 1.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/console_session.h"
#include "cli/service_client.h"
#include "cli/stop_signals.h"
#include "client/remote_network_session.h"
#include "nodes/node_line.h"
#include "nodes/node_list.h"
#include "platform/http_transport.h"
#include "session/event_loop.h"
#include "text/gbk.h"

namespace lanshu::cli {
namespace {

struct Options {
  bool foreign = false;
  bool modeGiven = false;
  std::string nodeName;  // UTF-8; empty: the first dial-up line
  std::string autoChange = "0";
  int accelerationMode = 0;  // 1 to 4 as on the mode panel; 0: none chosen
};

std::optional<Options> parse(const Args& args, std::string* error) {
  if (args.empty() || args[0] != "start") {
    *error = "the only action is start";
    return std::nullopt;
  }
  Options o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--global" || a == "--foreign") {
      o.foreign = a == "--foreign";
      o.modeGiven = true;
    } else if (a == "--mode" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      if (n.size() != 1 || n[0] < '1' || n[0] > '4') {
        *error = "--mode takes 1, 2, 3 or 4 (the mode panel's buttons)";
        return std::nullopt;
      }
      o.accelerationMode = n[0] - '0';
    } else if ((a == "--node" || a == "--auto-change") && i + 1 < args.size()) {
      (a == "--node" ? o.nodeName : o.autoChange) = args[++i];
    } else {
      *error = "unknown or incomplete argument " + a;
      return std::nullopt;
    }
  }
  if (!o.modeGiven) {
    *error = "--global or --foreign is required";
    return std::nullopt;
  }
  return o;
}

// The dial-up line of the network lists (foreign tab first, then domestic) named `name`, or the
// first one when `name` is empty; the list it came from is kept for the automatic change's draw.
std::optional<nodes::NetworkNode> findNode(const std::string& name, const Context& context, std::string* keptList) {
  const nodes::NodeListSource source{config::BackEndBase(context.service()), context.service().nodeListKey};
  const std::string wanted = text::utf8ToGbk(name);
  for (const bool foreign : {true, false}) {
    const std::string list = nodes::FetchNodeList(source, foreign, context.fetch());
    for (const std::string& line : nodes::cutLinesAtCrLf(list)) {
      const auto node = nodes::parseNetworkNodeLine(line);
      if (!node || !nodes::isDialupLine(*node)) continue;
      if (wanted.empty() || node->name == wanted) {
        *keptList = list;
        return node;
      }
    }
  }
  return std::nullopt;
}

int networkStart(const Args& args, Context& context) {
  const std::string usage =
      "usage: lanshu-cli network start --global|--foreign [--mode 1-4] [--node NAME] [--auto-change MINUTES]";
  std::string error;
  const std::optional<Options> options = parse(args, &error);
  if (!options) return usageError(error + "\n" + usage);

  const StopSignals stopSignals;  // before any thread starts

  session::EventLoop loop;
  std::unique_ptr<client::ServiceConnection> connection = ConnectToService(loop);
  if (!connection) return 1;

  std::string keptList;
  const std::optional<nodes::NetworkNode> node = findNode(options->nodeName, context, &keptList);
  if (!node) {
    return failure(options->nodeName.empty() ? "no dial-up line in the network lists"
                                             : "no dial-up line named " + options->nodeName + " in the network lists");
  }
  std::printf("%s %s\n", text::gbkToUtf8(node->name).c_str(), node->address.c_str());
  std::fflush(stdout);

  nodes::CurrentNodes current;
  tunnel::AccelerationState acceleration;
  current.setCurrentNetworkNode(*node);
  current.setKeptNetworkListText(keptList);
  acceleration.selectedNetworkMode.store(options->foreign ? tunnel::NetworkModeButton::Foreign
                                                          : tunnel::NetworkModeButton::Global);
  if (options->accelerationMode != 0) {
    acceleration.NetworkVpnStrategy.store(tunnel::kAccelerationModes[options->accelerationMode - 1].strategy);
  }

  NetworkViewPrinter printer;
  int exitCode = -1;  // set once: by a failed start or by a signal; on the loop's thread
  const auto end = [&](int code) {
    if (exitCode < 0) exitCode = code;
  };

  client::RemoteNetworkSessionParts parts;
  parts.host = &loop;
  parts.connection = connection.get();
  parts.acceleration = &acceleration;
  parts.nodes = &current;
  auto session = std::make_unique<client::RemoteNetworkSession>(std::move(parts));
  // The service's current view first: what its last session said is not this start's.
  bool baselineSeen = false;
  connection->addNetworkViewListener([&](const session::NetworkSessionView& view) {
    if (!baselineSeen) printer.baseline(view);
    baselineSeen = true;
  });
  std::optional<protocol::Answer> statusAnswer;
  connection->request(protocol::Status{}, [&](const protocol::Answer& answer) { statusAnswer = answer; });
  loop.runUntil([&] { return baselineSeen || (statusAnswer && !statusAnswer->ok) || !connection->connected(); },
                std::chrono::seconds(10));
  if (!baselineSeen)
    return failure(statusAnswer && !statusAnswer->ok ? statusAnswer->message : "the lanshu service did not answer");
  session->subscribe([&](const session::NetworkSessionView& view) {
    printer.show(view);
    // Without an automatic change a failure ends the command; with one, a failed restart does too.
    if (view.statusId <= printer.baselineStatusId()) return;
    const std::string utf8 = text::gbkToUtf8(view.statusText);
    if (utf8.rfind("连接失败：", 0) == 0 || utf8.rfind("创建连接失败：", 0) == 0) end(1);
  });
  session->setAutoChangeInterval(text::utf8ToGbk(options->autoChange));
  connection->request(protocol::Subscribe{});

  std::thread signals([&] {
    if (const int sig = stopSignals.wait(); sig != 0) {
      loop.postToUi([&, sig] {
        std::printf("stopping on signal %d\n", sig);
        std::fflush(stdout);
        end(0);
      });
    }
  });

  constexpr auto kForever = std::chrono::hours(24 * 365);
  loop.postToUi([&] { session->ToggleNetworkAcceleration(); });
  loop.runUntil([&] { return exitCode >= 0; }, kForever);
  // A stop while a dial is under way lets it end one way or the other first (the window's button is
  // disabled then too); the service stops it once it is up in any case.
  loop.runUntil(
      [&] { return acceleration.networkButton.load() != tunnel::NetworkButton::Busy || !connection->connected(); },
      std::chrono::seconds(30));
  if (acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel && connection->connected()) {
    session->ToggleNetworkAcceleration();
    // The service's view of the stop ("已断开代理。") before this program ends.
    // and its answer, which comes once the routes are back.
    loop.runUntil(
        [&] {
          return (session->view().state == session::NetworkSessionState::Off && !session->stopPending()) ||
                 !connection->connected();
        },
        std::chrono::seconds(30));
  }
  session->stopWorkers();
  if (signals.joinable()) {
    StopSignals::end(signals);
    signals.join();
  }
  session.reset();
  connection.reset();
  return exitCode;
}

}  // namespace

Command NetworkCommand() {
  return Command{"network",
                 "network start --global|--foreign [--mode 1-4] [--node NAME] [--auto-change "
                 "MINUTES]  (network acceleration; Ctrl-C stops)",
                 [](const Args& args, Context& context) { return networkStart(args, context); }};
}

}  // namespace lanshu::cli
