#pragma once
// The sessions' tunnel steps put together from the machine's verbs: the game's route list is
// fetched into the route folder, filled with the tunnel's address and interface and applied; the
// foreign route files are written there and applied by name. The platform gives the verbs
// (platform/tunnel_machine.h); tests give their own.

#include <cstdint>
#include <memory>
#include <string>

#include "tunnel/game_tunnel_services.h"
#include "tunnel/network_tunnel_services.h"
#include "tunnel/route_files.h"

namespace lanshu::tunnel {

// The operating-system verbs the steps are made of. Called from the sessions' workers and the
// dial's notification thread: an implementation is safe to call from any thread.
class TunnelMachine {
 public:
  virtual ~TunnelMachine() = default;
  // The folder of the route files (the private temporary folder).
  virtual RouteFolder& routeFolder() = 0;
  // Applies a route file (a path of the route folder) to the kernel's routes.
  virtual void applyRouteFile(const std::string& path) = 0;
  // How the tunnel of `entryName` is found, for filling the game's route list.
  virtual TunnelLookups tunnelLookups(const std::string& entryName) = 0;
  // The tunnel's own address; "" when it is gone.
  virtual std::string tunnelAddress(const std::string& entryName) = 0;
  // Latency in ms, 0 for no answer; blocks up to about a second.
  virtual int probe(const std::string& address) = 0;
  // The private folder the dial-up requests name for their phonebook, ends in '/'.
  virtual std::string privateFolder() const = 0;
};

// The game session's services: GameVpnEntryRequest with the service's game password, the route
// list fetched, then filled for the entry's tunnel and applied.
GameTunnelServices GameTunnelSteps(std::shared_ptr<TunnelMachine> machine, std::string gameDialPassword,
                                   web::Fetch fetch);

// The network session's services: NetworkVpnEntryRequest with the mode's strategy, the foreign
// route files written into the route folder and applied by name, the probe and the address of
// the tunnel of entry "lanshu".
NetworkTunnelServices NetworkTunnelSteps(std::shared_ptr<TunnelMachine> machine);

}  // namespace lanshu::tunnel
