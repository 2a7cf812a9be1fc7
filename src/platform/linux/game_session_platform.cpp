/*
 * Builds the game tunnel services from the Linux tunnel machine, the game dial password and the
 * fetch function.
 */
#include "platform/game_session_platform.h"

#include "platform/tunnel_machine.h"

namespace lanshu::platform {

tunnel::GameTunnelServices MakeGameTunnelServices(std::string gameDialPassword, const std::string& tempDir,
                                                  web::Fetch fetch, Journal* journal) {
  return tunnel::GameTunnelSteps(MakeTunnelMachine(tempDir, journal), std::move(gameDialPassword), std::move(fetch));
}

}  // namespace lanshu::platform
