#include "platform/game_session_platform.h"

#include <chrono>
#include <memory>
#include <thread>

#include "platform/adapters.h"
#include "platform/icmp_probe.h"
#include "platform/paths.h"
#include "platform/routes.h"
#include "tunnel/route_files.h"
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::platform {

void AddPlatformGameSessionParts(tunnel::GameSessionParts& parts) {
  auto folder = std::make_shared<FolderRouteStore>(TempRouteFolder());
  parts.connectTunnel = [](const tunnel::VpnEntryRequest& request, tunnel::TunnelObserver observer) {
    return tunnel::ConnectTunnel(request, std::move(observer));
  };
  parts.hangUpTunnel = [] { tunnel::HangUpTunnel(); };
  parts.dialRequest = [](const tunnel::GameSessionTarget& t) {
    return tunnel::GameVpnEntryRequest(t.serverAddress, t.userName, t.key, paths().tempDir);
  };
  parts.fetchGameRoutes = [folder](const std::string& url) { return tunnel::FetchGameRoutes(url, *folder); };
  parts.applyGameRoutes = [folder] {
    tunnel::FillGameRoutes(*folder, KernelTunnelLookups());
    ApplyRouteFile(folder->pathOf(tunnel::kGameRouteFile));
  };
  parts.tunnelAddress = [] { return TunnelAddress(); };
  parts.probe = [](const std::string& address) { return ProbeNode(address); };
  // The dial notification thread is no UI thread: a plain sleep keeps nothing waiting.
  parts.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

}  // namespace lanshu::platform
