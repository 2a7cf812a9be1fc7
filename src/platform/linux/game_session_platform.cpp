#include "platform/game_session_platform.h"

#include <memory>

#include "platform/adapters.h"
#include "platform/icmp_probe.h"
#include "platform/paths.h"
#include "platform/routes.h"
#include "tunnel/route_files.h"
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::platform {

tunnel::GameTunnelServices MakeGameTunnelServices(std::string gameDialPassword, const std::string& tempDir,
                                                  web::Fetch fetch) {
  auto folder = std::make_shared<FolderRouteStore>(tempDir);
  tunnel::GameTunnelServices s;
  s.dialRequest = [password = std::move(gameDialPassword), tempDir](const std::string& server, const std::string& user,
                                                                    const std::string& key) {
    return tunnel::GameVpnEntryRequest(server, user, key, password, tempDir);
  };
  s.fetchGameRoutes = [folder, fetch = std::move(fetch)](const std::string& url) {
    return tunnel::FetchGameRoutes(url, *folder, fetch);
  };
  s.applyGameRoutes = [folder](const std::string& entryName) {
    tunnel::FillGameRoutes(*folder, KernelTunnelLookups(entryName));
    ApplyRouteFile(folder->pathOf(tunnel::kGameRouteFile));
  };
  s.tunnelAddress = [](const std::string& entryName) { return TunnelAddress(entryName); };
  s.probe = [](const std::string& address) { return ProbeNode(address); };
  return s;
}

}  // namespace lanshu::platform
