// The window client: the folders, the log, the service configuration and the settings file; the
// start checks (one instance, connectivity); then the main window, its start-up steps and the
// event loop until the main window is gone.
//
// The window runs as the user: the tunnel, the routes and the sessions are the privileged service's
// (lanshud), reached over its socket; the pages that need no tunnel work without it.
//
// Ownership, in the order of creation (and the reverse order of destruction): the Qt application,
// the client's context (ClientContext: folders, log, configuration, settings store, HTTP stack,
// the front end's state, workers), then the windows (AppShell), the connection to the service and
// the areas' wiring. The workers stop first: they are stopped and joined in the exit clean-up, and
// again on the way out, before any window or state they were given is destroyed.
#include <QApplication>
#include <iostream>
#include <string_view>

#include "base/version.h"
#include "base/log.h"
#include "base/workers.h"
#include "client/remote_game_session.h"
#include "client/remote_network_session.h"
#include "client/service_probe.h"
#include "client_context.h"
#include "config/service_config.h"
#include "nodes/game_node_choice.h"
#include "platform/icmp_probe.h"
#include "platform/launcher.h"
#include "platform/network_session_platform.h"
#include "platform/program_start.h"
#include "platform/proxy_tool_socket.h"
#include "platform/single_instance.h"
#include "platform/paths.h"
#include "platform/updater_handoff.h"
#include "platform/user_identity.h"
#include "platform/web_open.h"
#include "port/delay_pumping.h"
#include "service_link.h"
#include "session/client_state.h"
#include "shell/service_sessions.h"
#include "shell/startup.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/game_session_ui.h"
#include "shell/ui/games_wiring.h"
#include "shell/ui/network_session_ui.h"
#include "shell/ui/nodes_wiring.h"
#include "shell/ui/service_links_wiring.h"
#include "updater_image.h"
#include "web/has_internet.h"
#include "web/service_info.h"
#include "widgets/qt_message_pump.h"
#include "widgets/qt_window_port.h"
#include "widgets/skin.h"

namespace {

// Message boxes before the main window exists.
class StartBoxes final : public lanshu::ui::QtWindowPort {};

}  // namespace

// Runs on the UI thread ("main").
int main(int argc, char** argv) {
  using namespace lanshu;
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::cout << "lanshu " << base::kVersion << "\n";
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--help") {
    std::cout << "usage: lanshu [--help | --version]\n"
                 "The window of the lanshu game accelerator. It runs as your user and asks the lanshud service\n"
                 "(socket: $LANSHU_SOCKET, default /run/lanshu/lanshud.sock) for the tunnel; members of the group\n"
                 "lanshu may use it. See lanshu(1).\n";
    return 0;
  }
  // What needs root is the service's; a window of root would leave the user's files to root.
  if (platform::RunningAsRoot()) {
    std::cerr << "lanshu: refusing to run as root: run the window as your user; the lanshud service does what "
                 "needs root\n";
    return 1;
  }
  QApplication qt(argc, argv);
  QApplication::setApplicationName("lanshu");
  QApplication::setQuitOnLastWindowClosed(false);
  app::ClientContext context;
  const config::ServiceConfig& service = context.service();
  const platform::Paths& folders = context.folders();
  web::HttpTransport& http = context.http();
  session::FrontEndState& state = context.state();
  base::Workers& workers = context.workers();

  ui::initSkinResources();
  QApplication::setFont(ui::uiFont(13));

  ui::QtMessagePump uiPump;
  shell::StartupHooks hooks;
  hooks.acquireSingleInstance = [&folders] { return platform::AcquireSingleInstance(folders.tempDir); };
  hooks.hasInternet = [&http, &service] { return web::HasInternetAt(http, service.testPage); };
  hooks.setBackEndHost = [&service] { log::info("startup", "back end " + config::BackEndBase(service)); };
  // The application information is asked for once; its texts stay empty when it is unavailable.
  Result<web::ServiceInfo> serviceInfo = Error{0, "not asked yet"};
  hooks.obtainServiceInfo = [&http, &service, &serviceInfo, &uiPump] {
    // The splash keeps turning while the back end answers.
    serviceInfo = port::AwaitPumping(
        uiPump, [&http, &service] { return web::FetchServiceInfo(web::HttpFetch(http), config::BackEndBase(service)); });
    if (!serviceInfo) log::warning("startup", "application information unavailable: " + serviceInfo.error().detail);
  };

  // The exit clean-up has no tunnel of its own to hang up nor routes to put back: a session belongs
  // to the connection that started it, and the service stops it and restores the routes when the
  // window's connection goes.

  {
    StartBoxes boxes;
    if (shell::StartProgram(hooks, boxes) != shell::StartDecision::LoadMainWindow) return 0;
  }

  ui::AppShell shell(hooks, state);
  hooks.stopWorkers = [&shell, &workers] {
    shell.port().releaseWaiters();
    workers.stopAll();
  };

  // The service, when it runs: its sessions' views reach the pages from the start. Probes are the
  // user's own ICMP echoes where the system allows them (net.ipv4.ping_group_range), else the
  // service's.
  ui::QtSessionHost serviceStrand(shell.port());
  app::ServiceLink link(serviceStrand);
  (void)link.reach();  // quietly: a start without the service says why, and tries again
  const nodes::Prober ownProbe = [](const std::string& address) { return platform::ProbeNode(address); };
  const nodes::Prober probe = link.connection() == nullptr
                                  ? ownProbe
                                  : client::FrontEndProber(platform::icmpSocketKind() != platform::IcmpSocketKind::None,
                                                           ownProbe, *link.connection());

  // Opening a game starts the automatic node choice for its region on a worker.
  ui::MainNodeLines nodeLines(shell.port());
  const nodes::GameNodeChoice nodeChoice{nodeLines, state.nodes,
                                         workers,   nodes::NodeListSource{config::BackEndBase(service), service.nodeListKey},
                                         probe,     web::HttpFetch(http)};
  ui::GamesInstall gamesInstall;
  gamesInstall.currentGame = &state.currentGame;
  gamesInstall.settings = &context.settings();
  gamesInstall.http = &http;
  gamesInstall.catalogueUrl = config::BackEndBase(service) + "/m/gamelist.txt";
  gamesInstall.launch = [](const std::string& path) { return platform::LaunchProgram(path); };
  gamesInstall.startNodeChoice = [&nodeChoice](const games::CurrentGame& game, base::Generation::Ticket page) {
    nodes::StartChooseGameNode(!game.regionIsChina(), page, nodeChoice);
  };
  const auto gamesUi = ui::InstallGames(shell, hooks, std::move(gamesInstall));
  // The node windows of the game page and the network page; their workers stop with the others.
  // The network page's wiring is made after the game's (the tray asks the game first); a network
  // node chosen while the program proxy runs is sent to the proxy tool again through it.
  ui::NetworkSessionUi* networkUi = nullptr;
  const auto nodeWindows = ui::InstallNodes(
      shell, hooks, state.nodes,
      ui::ProcessNodeWindowHooks(context.settings(), nodes::NodeListSource{config::BackEndBase(service), service.nodeListKey},
                                 web::HttpFetch(http), probe, [&networkUi](const nodes::NetworkNode& node) {
                                   if (networkUi != nullptr) networkUi->programProxy().resendProxyLine(node);
                                 }));
  // Steps 10 to 12, the announcement and service buttons, the manual version check.
  const auto serviceLinks =
      ui::InstallServiceLinks(shell, hooks,
                              {&serviceInfo, UpdaterImage(), folders.runDir, service.chatLink,
                               [](const std::string& address) { platform::OpenWebAddress(address); },
                               [](const std::string& runDir, std::string_view image, const std::string& updateIni) {
                                 return platform::HandOffToUpdater(runDir, image, updateIni);
                               },
                               [] { return platform::InstalledByPackageManager(platform::ExecutableDir()); }});
  // The start button, the accelerating and success pages, the timer and the tray's "停止加速": the
  // service's game session (the route list downloaded here, with the user's HTTP; the dial, the
  // routes and the repair of error 789 there).
  shell::ServiceGameSession* gameService = nullptr;
  ui::GameSessionUi gameSession(shell, hooks, state, [&](session::SessionHost& strand) {
    auto made = std::make_unique<shell::ServiceGameSession>(
        [&link, &strand, &state, &http]() -> Result<std::unique_ptr<session::GameSessionControl>> {
          Result<client::ServiceConnection*> connection = link.reach();
          if (!connection) return connection.error();
          return std::unique_ptr<session::GameSessionControl>(std::make_unique<client::RemoteGameSession>(
              client::RemoteGameSessionParts{&strand, *connection, web::HttpFetch(http), &state.acceleration}));
        },
        [&link] { return link.lost(); });
    gameService = made.get();
    return made;
  });
  // The network page: its toggle, the automatic node change, the program list and the proxy tool.
  const auto proxyTool = platform::MakeProxyToolSocket(platform::ProxyToolSocketPath(folders.tempDir));
  proxy::ProxyCommandSender proxySender(*proxyTool, [] { return platform::CurrentProcessId(); });
  shell::ServiceNetworkSession* networkService = nullptr;
  const ui::NetworkSessionFactory makeNetworkSession = [&](ui::NetworkSessionNeeds needs) {
    auto made = std::make_unique<shell::ServiceNetworkSession>(
        [&link, &state, needs]() -> Result<std::unique_ptr<session::NetworkSessionControl>> {
          Result<client::ServiceConnection*> connection = link.reach();
          if (!connection) return connection.error();
          return std::unique_ptr<session::NetworkSessionControl>(std::make_unique<client::RemoteNetworkSession>(
              client::RemoteNetworkSessionParts{&needs.strand, *connection, &state.acceleration, &state.nodes,
                                                needs.startProgramProxy, needs.stopProgramProxy}));
        },
        [&link] { return link.lost(); });
    networkService = made.get();
    return made;
  };
  ui::NetworkSessionUi networkSession(
      shell, hooks, state,
      {makeNetworkSession, probe, &proxySender, [](const std::string& path) { return platform::ProgramIconFile(path); },
       &context.settings()});
  networkUi = &networkSession;
  // A lost service is reached again at a page's start: both pages let their sessions of it go first.
  link.beforeReplacing([gameService, networkService] {
    gameService->forgetService();
    networkService->forgetService();
  });
  // A session that already runs in the service (the window was started again) shows at once.
  if (link.connection() != nullptr) {
    gameService->connectQuietly();
    networkService->connectQuietly();
  }
  shell.start();
  int rc = 0;
  if (!shell.ended()) rc = QApplication::exec();
  hooks.stopWorkers();
  return rc;
}
