// lanshud: the privileged service of the acceleration client. It owns the tunnel facility, the
// routes and the game and network sessions; the window and lanshu-cli, running as the user, drive
// them over its Unix socket (docs/protocol.md). Logs go to stderr (the journal takes them).
//
//   lanshud [--config DIR] [--socket PATH] [--state DIR]
//
// SIGTERM and SIGINT stop every session (the routes are put back), remove the socket and end with 0.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/random.h"
#include "base/version.h"
#include "config/ini_text.h"
#include "config/service_config.h"
#include "platform/game_session_platform.h"
#include "platform/icmp_probe.h"
#include "platform/journal.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "platform/linux/tunnel/ipsec_repair.h"
#include "platform/network_session_platform.h"
#include "platform/paths.h"
#include "platform/service_socket.h"
#include "service/service.h"
#include "session/client_state.h"
#include "session/event_loop.h"

namespace {

using namespace lanshu;

constexpr const char* kLog = "lanshud";

struct Options {
  std::string configDir = "/etc/lanshu/";
  std::string socketPath = "/run/lanshu/lanshud.sock";
  // Private (0700), so not the socket's folder, which every user must reach.
  std::string stateDir = "/run/lanshu/state/";
};

const char* kUsage =
    "Usage: lanshud [--config DIR] [--socket PATH] [--state DIR]\n"
    "The privileged service of the lanshu acceleration client: it owns the tunnel, the routes and\n"
    "the acceleration sessions, and serves the window and lanshu-cli over a Unix socket.\n"
    "\n"
    "  --config DIR    the folder of service.ini (default /etc/lanshu/)\n"
    "  --socket PATH   the socket to listen on (default /run/lanshu/lanshud.sock)\n"
    "  --state DIR     the service's private folder: route files, dial options, journal\n"
    "                  (default /run/lanshu/state/)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n";

std::string withSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Exit code 2 and a line on stderr for a usage error; nullopt with *exitCode 0 for --help/--version.
std::optional<Options> parse(int argc, char** argv, int* exitCode) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      *exitCode = 0;
      return std::nullopt;
    }
    if (a == "--version") {
      std::printf("lanshud %s\n", base::kVersion);
      *exitCode = 0;
      return std::nullopt;
    }
    std::string* target = a == "--config"   ? &o.configDir
                          : a == "--socket" ? &o.socketPath
                          : a == "--state"  ? &o.stateDir
                                            : nullptr;
    if (target == nullptr || i + 1 >= argc) {
      std::fprintf(stderr, "lanshud: %s %s\nTry 'lanshud --help' for more information.\n",
                   target == nullptr ? "unknown option" : "missing value for", a.c_str());
      *exitCode = 2;
      return std::nullopt;
    }
    *target = argv[++i];
  }
  o.configDir = withSlash(o.configDir);
  o.stateDir = withSlash(o.stateDir);
  return o;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  const std::optional<Options> options = parse(argc, argv, &exitCode);
  if (!options) return exitCode;
  log::setThreadName("main");
  // Every record, one line each, to stderr: the journal keeps them with their time, and takes the
  // "<N>" in front as the line's priority (7 debug, 6 info, 4 warning, 3 error).
  log::setSink([](const log::Record& r) {
    static const char* const kLevels[] = {"<7>debug", "<6>info", "<4>warning", "<3>error"};
    std::string message(r.message);
    for (char& c : message)
      if (c == '\n') c = ' ';
    std::fprintf(stderr, "%s %.*s %.*s: %s\n", kLevels[static_cast<int>(r.level)], static_cast<int>(r.thread.size()),
                 r.thread.data(), static_cast<int>(r.subsystem.size()), r.subsystem.data(), message.c_str());
  });
  ::umask(077);  // what it writes is its own; the socket and its folder are opened explicitly

  // SIGTERM and SIGINT are taken by one thread with sigwait: blocked before any thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);  // ends the signal thread
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  const std::string iniText = readWhole(options->configDir + "service.ini");
  const config::ServiceConfig service = config::ParseServiceConfig(iniText);
  const std::string groupText = config::IniRead(iniText, "daemon", "group", "lanshu");
  const Result<std::uint32_t> admittedGid = platform::GroupIdOf(groupText);
  if (!admittedGid) {
    std::fprintf(stderr, "lanshud: %s (service.ini [daemon] group=)\n", admittedGid.error().detail.c_str());
    return 1;
  }
  if (service.gameDialPassword.empty())
    log::warning(kLog, "service.ini holds no gamedialpassword: game dials will fail");

  // The socket's folder first: the default state folder lies in it, and it stays open to all.
  const Status socketFolder = platform::MakeSocketFolder(options->socketPath);
  if (!socketFolder) {
    std::fprintf(stderr, "lanshud: %s\n", socketFolder.error().detail.c_str());
    return 1;
  }
  const Status state = platform::PreparePrivateFolder(options->stateDir);
  if (!state) {
    std::fprintf(stderr, "lanshud: state folder %s: %s\n", options->stateDir.c_str(), state.error().detail.c_str());
    return 1;
  }
  // Everything the facility and the sessions write lives in the service's own folder: the
  // configuration folder is read only.
  platform::Paths folders;
  folders.configDir = options->stateDir;
  folders.stateDir = options->stateDir;
  folders.tempDir = options->stateDir;
  folders.runDir = options->stateDir;
  folders.programDir = platform::ExecutableDir();

  // What a killed predecessor left (routes, pppd, xl2tpd, charon, secret files) is undone before
  // anything new is made; every later step is recorded before it is taken.
  auto opened = platform::Journal::open(options->stateDir + "journal");
  if (!opened) {
    std::fprintf(stderr, "lanshud: journal: %s\n", opened.error().detail.c_str());
    return 1;
  }
  const std::unique_ptr<platform::Journal> journal = std::move(opened).value();
  journal->replay();
  const std::unique_ptr<tunnel::TunnelFacility> facility =
      platform::MakeConfiguredTunnelFacility(service.facility, folders, journal.get());
  const std::unique_ptr<tunnel::IpsecRepairActions> repair = platform::MakeDefaultIpsecRepairActions(folders);
  auto clientState = std::make_unique<session::ClientState>(*facility);
  session::EventLoop loop;
  DefaultRandom random;
  std::unique_ptr<platform::ServiceSocket> socket;  // set before the service meets its first peer

  service::ServiceParts parts;
  parts.loop = &loop;
  parts.state = clientState.get();
  parts.gameServices = [password = service.gameDialPassword, dir = folders.tempDir,
                        journal = journal.get()](web::Fetch routeList) {
    return platform::MakeGameTunnelServices(password, dir, std::move(routeList), journal);
  };
  parts.networkServices = platform::MakeNetworkTunnelServices(folders.tempDir, journal.get());
  parts.repair = repair.get();
  parts.probe = platform::ProbeNode;
  parts.replayJournal = [&journal] { journal->replay(); };
  parts.random = &random;
  parts.admittedGid = *admittedGid;
  parts.userName = platform::UserNameOf;
  parts.groupName = platform::GroupNameOf(*admittedGid);
  parts.send = [&socket](service::ConnectionId id, std::string bytes) { socket->send(id, std::move(bytes)); };
  parts.closeAfterSending = [&socket](service::ConnectionId id) { socket->closeAfterSending(id); };
  parts.drop = [&socket](service::ConnectionId id) { socket->drop(id); };
  auto svc = std::make_unique<service::Service>(std::move(parts));

  platform::ServiceSocket::Handlers handlers;
  handlers.opened = [&svc](platform::ServiceSocket::ConnectionId id, const platform::PeerCredentials& peer) {
    svc->opened(id, service::Peer{peer.uid, peer.gid, peer.groups});
  };
  handlers.line = [&svc](platform::ServiceSocket::ConnectionId id, std::string line) { svc->line(id, line); };
  handlers.closed = [&svc](platform::ServiceSocket::ConnectionId id) { svc->closed(id); };
  // Under socket activation the service manager made the socket (and keeps it); else it is ours.
  const int inherited = platform::InheritedListeningSocket();
  if (inherited >= 0) log::info(kLog, "serving the socket the service manager handed over");
  auto listening = inherited >= 0 ? platform::ServiceSocket::Adopt(inherited, std::move(handlers))
                                  : platform::ServiceSocket::Listen(options->socketPath, std::move(handlers));
  if (!listening) {
    std::fprintf(stderr, "lanshud: %s\n", listening.error().detail.c_str());
    return 1;
  }
  socket = std::move(listening).value();

  bool stopRequested = false;  // on the loop's thread
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (sig == SIGUSR1) return;
    loop.postToUi([&stopRequested, sig] {
      log::info(kLog, "stopping on signal " + std::to_string(sig));
      stopRequested = true;
    });
  });

  log::info(kLog, std::string("lanshud ") + base::kVersion + " listens on " + options->socketPath + " for group " +
                      groupText);
  socket->start();
  // Only the signal thread's posted task ends it: the idle service sleeps between tasks.
  loop.runUntilTaskSays([&] { return stopRequested; });

  svc->shutdown();
  socket.reset();  // no more peers: the I/O thread is joined and the socket file removed
  svc.reset();
  clientState.reset();
  pthread_kill(signals.native_handle(), SIGUSR1);
  signals.join();
  log::info(kLog, "stopped");
  return 0;
}
