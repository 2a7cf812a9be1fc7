// The window client: the folders, the log, the service configuration and the settings file; the
// start checks (one instance, connectivity); then the main window, its start-up steps and the
// event loop until the main window is gone.
#include <QApplication>

#include "app/service_config.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/ui/app_shell.h"
#include "app/ui/qt_window_port.h"
#include "app/ui/skin.h"
#include "base/log.h"
#include "games/ui/games_wiring.h"
#include "nodes/game_node_choice.h"
#include "platform/file_store.h"
#include "platform/http_transport.h"
#include "platform/icmp_probe.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/routes.h"
#include "platform/single_instance.h"
#include "platform/tunnel_facility.h"
#include "tunnel/dial.h"
#include "tunnel/route_files.h"
#include "tunnel/ui/game_session_ui.h"
#include "web/has_internet.h"
#include "web/service_info.h"

namespace {

// Message boxes before the main window exists.
class StartBoxes final : public lanshu::ui::QtWindowPort {};

}  // namespace

// Runs on the UI thread ("main").
int main(int argc, char** argv) {
  using namespace lanshu;
  QApplication qt(argc, argv);
  QApplication::setApplicationName("lanshu");
  QApplication::setQuitOnLastWindowClosed(false);
  log::setThreadName("ui");

  const platform::Paths& p = platform::paths();
  platform::InstallLogFile(p.stateDir);
  app::setServiceConfig(platform::LoadServiceConfigFile(p.configDir + "service.ini"));
  static platform::FileSettingsStore store(p.configDir + "qmsoft.ini");
  app::setSettingsStore(&store);
  platform::InstallHttpTransport();

  ui::initSkinResources();
  QApplication::setFont(ui::uiFont(13));

  app::StartupHooks& hooks = app::startupHooks();
  hooks.acquireSingleInstance = [] { return platform::AcquireSingleInstance(); };
  hooks.hasInternet = [] { return web::HasInternet(); };
  hooks.setBackEndHost = [] { log::info("startup", "back end " + app::serviceConfig().backEndHost); };
  // The application information is asked for once; its texts stay empty when it is unavailable.
  static Result<web::ServiceInfo> serviceInfo = Error{0, "not asked yet"};
  hooks.obtainServiceInfo = [] {
    serviceInfo = web::FetchServiceInfo();
    if (!serviceInfo) log::warning("startup", "application information unavailable: " + serviceInfo.error().detail);
  };

  // The tunnel facility lives as long as the event loop; the exit clean-up hangs up through it and
  // removes the split routes a network acceleration may have left.
  const auto facility = platform::MakeDefaultTunnelFacility();
  tunnel::setTunnelFacility(facility.get());
  hooks.hangUpTunnel = [] { tunnel::HangUpTunnel(); };
  hooks.applyRouteDeletion = [] {
    const auto folder = platform::TempRouteFolder();
    platform::ApplyRouteFile(folder.pathOf(tunnel::kForeignDeleteRouteFile));
  };

  {
    StartBoxes boxes;
    if (app::StartProgram(hooks, boxes) != app::StartDecision::LoadMainWindow) return 0;
  }

  ui::AppShell shell(hooks);
  // Opening a game starts the automatic node choice for its region on a worker thread.
  const auto games = ui::InstallGames(shell, hooks, [&shell](const games::CurrentGame& game) {
    nodes::StartChooseGameNode(!game.regionIsChina(), shell.port(), [](const std::string& address) {
      return platform::ProbeNode(address);
    });
  });
  // The start button, the accelerating and success pages, the timer and the tray's "停止加速".
  ui::GameSessionUi gameSession(shell, hooks);
  shell.start();
  int rc = 0;
  if (!shell.ended()) rc = QApplication::exec();
  tunnel::setTunnelFacility(nullptr);
  return rc;
}
