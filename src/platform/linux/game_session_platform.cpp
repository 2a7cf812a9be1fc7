#include "platform/game_session_platform.h"

#include "platform/tunnel_machine.h"

namespace lanshu::platform {

tunnel::GameTunnelServices MakeGameTunnelServices(std::string gameDialPassword) {
  return tunnel::GameTunnelSteps(MakeTunnelMachine(), std::move(gameDialPassword));
}

}  // namespace lanshu::platform
