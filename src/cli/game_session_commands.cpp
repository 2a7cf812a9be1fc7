// lanshu-cli accelerate GAME_ID [--node NAME] [--json] | run GAME_ID [--node NAME] -- COMMAND [ARGS...]
//   accelerate: the game session of the window client without windows, run by the lanshu service
//               (this program runs as the user: it chooses the node, downloads the route list and
//               prints the service's views): each change of a status line as one line, then one
//               line a second with the elapsed time, the latency, the jitter and the loss; with
//               --json that second's line is a JSON object on stdout and the other lines go to
//               stderr, so stdout is one object per line. Ctrl-C or SIGTERM stops it and ends with
//               0, a failed start (or a lost service) ends with 1.
//   run:        accelerates, and once the success page would show, runs COMMAND (as a game
//               launcher's wrapper); the acceleration stops when it ends, with its exit code.
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "base/log.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "cli/console_session.h"
#include "cli/service_client.h"
#include "cli/stop_signals.h"
#include "client/remote_game_session.h"
#include "client/service_probe.h"
#include "games/catalogue.h"
#include "nodes/game_node_choice.h"
#include "nodes/latency.h"
#include "nodes/node_line.h"
#include "nodes/node_list.h"
#include "platform/http_transport.h"
#include "platform/icmp_probe.h"
#include "session/game_session.h"
#include "text/gbk.h"
#include "text/leading_integer.h"
#include "web/http_get.h"

extern char** environ;

namespace lanshu::cli {
namespace {

struct Options {
  std::string gameId;
  std::string nodeName;              // UTF-8; empty: the fastest node, as the game page chooses
  std::vector<std::string> command;  // run only
  bool json = false;                 // accelerate only: the ticks as JSON objects
};

std::optional<Options> parse(const std::vector<std::string>& args, bool withCommand, std::string* error) {
  Options o;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a == "--node") {
      if (i + 1 >= args.size()) {
        *error = "--node needs a name";
        return std::nullopt;
      }
      o.nodeName = args[++i];
    } else if (a == "--json" && !withCommand) {
      o.json = true;
    } else if (o.gameId.empty() && a.rfind("--", 0) != 0) {
      o.gameId = a;
    } else {
      *error = "unknown argument " + a;
      return std::nullopt;
    }
  }
  if (withCommand) {
    if (i + 1 >= args.size()) {
      *error = "the command to run goes after --";
      return std::nullopt;
    }
    o.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  } else if (i < args.size()) {
    *error = "accelerate runs no command (see lanshu-cli run)";
    return std::nullopt;
  }
  if (o.gameId.empty()) *error = "GAME_ID is required";
  return o.gameId.empty() ? std::nullopt : std::optional<Options>(o);
}

// The game of the catalogue and the node to dial, as opening the game's page finds them.
std::optional<session::GameSessionTarget> findTarget(const Options& o, const config::ServiceConfig& service,
                                                     const web::Fetch& fetch, const nodes::Prober& probe,
                                                     std::string* error) {
  games::Catalogue catalogue(fetch, [](std::string_view) { return nullptr; });
  catalogue.setCatalogueText(text::upToFirstZero(fetch(config::BackEndBase(service) + "/m/gamelist.txt")));
  if (catalogue.ParseCatalogue() != games::CatalogueStatus::Ok) {
    *error = text::gbkToUtf8(games::catalogueErrorMessage());
    return std::nullopt;
  }
  const games::CatalogueRecord* record = catalogue.recordAt(catalogue.GameIndex(o.gameId));
  if (record == nullptr) {
    *error = "game " + o.gameId + " is not in the catalogue (lanshu-cli games lists them)";
    return std::nullopt;
  }
  const bool foreign = text::LeadingInteger(record->region) != 0;
  const std::string list =
      nodes::FetchNodeList(nodes::NodeListSource{config::BackEndBase(service), service.nodeListKey}, foreign, fetch);
  std::optional<nodes::GameNode> node;
  if (!o.nodeName.empty()) {
    const std::string wanted = text::utf8ToGbk(o.nodeName);
    for (const std::string& line : nodes::cutLinesAtLf(list)) {
      auto parsed = nodes::parseGameNodeLine(line);
      if (parsed && parsed->name == wanted) {
        node = parsed;
        break;
      }
    }
    if (!node) *error = "no game node named " + o.nodeName + " in the " + (foreign ? "foreign" : "domestic") + " list";
  } else {
    const nodes::FastestGameLine best = nodes::fastestGameLine(list, probe);
    if (best.line >= 0) node = best.node;
    if (!node) *error = text::gbkToUtf8(text::gbk("没有可用的节点"));
  }
  if (!node) return std::nullopt;
  // With --json, stdout carries only the ticks' objects: what a user reads goes to stderr.
  std::FILE* say = o.json ? stderr : stdout;
  std::fprintf(say, "%s: %s %s\n", text::gbkToUtf8(record->name).c_str(), text::gbkToUtf8(node->name).c_str(),
               node->address.c_str());
  std::fflush(say);
  return session::GameSessionTarget{node->name, node->address,        node->userName,
                                    node->key,  record->routeListUrl, catalogue.GameIconBytes(o.gameId)};
}

// The command of `run`, started once the acceleration has succeeded.
class Child {
 public:
  // False when it could not be started. Its signal mask is the one the program started with.
  bool start(const std::vector<std::string>& command, const sigset_t& originalMask) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &originalMask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    m_pid = pid;
    return true;
  }
  // Waits for it to end: its exit code, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    while (::waitpid(m_pid.load(), &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
  }
  void signal(int sig) {
    const pid_t pid = m_pid.load();
    if (pid > 0) ::kill(pid, sig);
  }
  bool running() const { return m_pid.load() > 0; }

 private:
  std::atomic<pid_t> m_pid{0};
};

int accelerateOrRun(const std::vector<std::string>& args, Context& context, bool run) {
  const std::string usage = run ? "usage: lanshu-cli run GAME_ID [--node NAME] -- COMMAND [ARGS...]"
                                : "usage: lanshu-cli accelerate GAME_ID [--node NAME] [--json]";
  std::string error;
  const std::optional<Options> options = parse(args, run, &error);
  if (!options) return usageError(error + "\n" + usage);

  const StopSignals stopSignals;  // before any thread starts

  ConsoleLoop loop;
  std::unique_ptr<client::ServiceConnection> connection = ConnectToService(loop);
  if (!connection) return 1;
  // The node choice probes as this user where the system lets it send echoes, else through the
  // service, whose answers the loop delivers: the choice runs beside the loop.
  const nodes::Prober probe = client::FrontEndProber(platform::icmpSocketKind() != platform::IcmpSocketKind::None,
                                                     platform::ProbeNode, *connection);
  std::optional<session::GameSessionTarget> target;
  bool chosen = false;
  std::thread chooser([&] {
    target = findTarget(*options, context.service(), context.fetch(), probe, &error);
    loop.postToUi([&] { chosen = true; });
  });
  loop.runUntil([&] { return chosen; }, std::chrono::hours(1));
  chooser.join();
  if (!target) return failure(error);

  tunnel::AccelerationState acceleration;
  GameViewPrinter printer = options->json ? GameViewPrinter(stderr, stdout) : GameViewPrinter(stdout);
  Child child;
  std::thread childWaiter;
  bool childStarted = false;
  int exitCode = 0;

  client::RemoteGameSessionParts parts;
  parts.host = &loop;
  parts.connection = connection.get();
  parts.fetch = context.fetch();
  parts.acceleration = &acceleration;
  // Every later view of the service reaches this connection (the start's own views do anyway).
  connection->request(protocol::Subscribe{});
  std::unique_ptr<client::RemoteGameSession> session;
  session::GameSessionState shownState = session::GameSessionState::NotAccelerating;
  // The loop's thread: the session's strand.
  const auto onStateChanged = [&](session::GameSessionState changed) {
    loop.postToUi([&, changed] {
      if (changed == session::GameSessionState::Error) {
        exitCode = 1;
        loop.quit(1);
      } else if (changed == session::GameSessionState::Accelerated && run && !childStarted) {
        childStarted = true;
        if (!child.start(options->command, stopSignals.originalMask())) {
          std::fprintf(stderr, "lanshu-cli: cannot start %s\n", options->command[0].c_str());
          exitCode = 127;
          loop.quit(127);
          return;
        }
        childWaiter = std::thread([&] {
          const int code = child.wait();
          loop.postToUi([&, code] {
            exitCode = code;
            loop.quit(code);
          });
        });
      }
    });
  };
  session = std::make_unique<client::RemoteGameSession>(std::move(parts));
  session->subscribe([&](const session::GameSessionView& view) {
    printer.show(view);
    if (view.state != shownState) {
      shownState = view.state;
      onStateChanged(view.state);
    }
  });

  std::thread signals([&] {
    for (;;) {
      const int sig = stopSignals.wait();
      if (sig == 0) return;
      if (child.running()) {
        child.signal(sig);  // the command decides; the acceleration stops when it has ended
        continue;
      }
      loop.postToUi([&, sig] {
        std::fprintf(options->json ? stderr : stdout, "stopping on signal %d\n", sig);
        exitCode = run && !childStarted ? 128 + sig : 0;
        loop.quit(exitCode);
      });
    }
  });

  loop.postToUi([&] { session->startGameAcceleration(*target); });
  loop.run();
  if (connection->connected() && session->state() != session::GameSessionState::NotAccelerating &&
      session->state() != session::GameSessionState::Error) {
    // The service hangs up and answers once the tunnel and its routes are gone.
    bool stopped = false;
    connection->request(protocol::Stop{}, [&](const protocol::Answer&) { stopped = true; });
    loop.runUntil([&] { return stopped || !connection->connected(); }, std::chrono::seconds(10));
  }
  StopSignals::end(signals);
  signals.join();
  if (childWaiter.joinable()) childWaiter.join();
  session->stopWorkers();
  session.reset();  // its download is joined; the connection's late views find it gone
  connection.reset();
  return exitCode;
}

}  // namespace

Command AccelerateCommand() {
  return Command{"accelerate",
                 "accelerate GAME_ID [--node NAME] [--json]  (game acceleration on the console; Ctrl-C stops)",
                 [](const Args& args, Context& context) { return accelerateOrRun(args, context, false); }};
}

Command RunCommand() {
  return Command{"run",
                 "run GAME_ID [--node NAME] -- COMMAND [ARGS...]  (accelerates, runs COMMAND, stops when it ends)",
                 [](const Args& args, Context& context) { return accelerateOrRun(args, context, true); }};
}

}  // namespace lanshu::cli
