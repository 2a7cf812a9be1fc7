/*
 * Builds the two sessions' service bundles as lambdas over one TunnelMachine. Each lambda holds
 * its own copy of the shared pointer, so the machine lives as long as any service that uses it.
 * The game bundle stores the fetched list, then fills and applies it in applyGameRoutes. The
 * network bundle writes the foreign files and applies them by name.
 */
#include "tunnel/tunnel_steps.h"

#include "tunnel/vpn_entry_requests.h"

namespace lanshu::tunnel {

GameTunnelServices GameTunnelSteps(std::shared_ptr<TunnelMachine> machine, std::string gameDialPassword,
                                   web::Fetch fetch) {
  GameTunnelServices s;
  s.dialRequest = [machine, password = std::move(gameDialPassword)](const std::string& server, const std::string& user,
                                                                    const std::string& key) {
    return GameVpnEntryRequest(server, user, key, password, machine->privateFolder());
  };
  s.fetchGameRoutes = [machine, fetch = std::move(fetch)](const std::string& url) {
    return FetchGameRoutes(url, machine->routeFolder(), fetch);
  };
  // The fill comes first so that the file handed to applyRouteFile has IP and IFZ replaced for
  // this entry's tunnel.
  s.applyGameRoutes = [machine](const std::string& entryName) {
    RouteFolder& folder = machine->routeFolder();
    FillGameRoutes(folder, machine->tunnelLookups(entryName));
    machine->applyRouteFile(folder.pathOf(kGameRouteFile));
  };
  s.tunnelAddress = [machine](const std::string& entryName) { return machine->tunnelAddress(entryName); };
  s.probe = [machine](const std::string& address) { return machine->probe(address); };
  return s;
}

NetworkTunnelServices NetworkTunnelSteps(std::shared_ptr<TunnelMachine> machine) {
  NetworkTunnelServices s;
  s.dialRequest = [machine](const nodes::NetworkNode& node, std::int32_t strategy) {
    return NetworkVpnEntryRequest(node.address, node.userName, node.password, static_cast<std::uint32_t>(strategy),
                                  machine->privateFolder());
  };
  s.writeForeignRouteFiles = [machine] { return WriteForeignRouteFiles(machine->routeFolder()); };
  s.applyRouteFile = [machine](const std::string& name) {
    // The caller names the file, for example kForeignAddRouteFile. The path comes from the same
    // route folder that WriteForeignRouteFiles wrote into.
    machine->applyRouteFile(machine->routeFolder().pathOf(name));
  };
  s.probe = [machine](const std::string& address) { return machine->probe(address); };
  s.tunnelAddress = [machine] { return machine->tunnelAddress(kTunnelEntryName); };
  return s;
}

}  // namespace lanshu::tunnel
