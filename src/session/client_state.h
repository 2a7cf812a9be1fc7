#pragma once
// The state of one client program: the current game and its page, the current nodes, the
// acceleration words and the dial. `main` (and lanshu-cli) create one ClientState over their tunnel
// facility and hand it, or the parts a piece needs, to everything else; nothing of it is a global.
// The acceleration sessions live beside this header (src/session/) and take it by reference.
//
// Lifetime: the facility outlives the state; the workers that use the state (base::Workers) are
// joined before the state goes. Threads: each member guards itself (see its header).

#include <functional>
#include <utility>

#include "games/current_game.h"
#include "nodes/current_nodes.h"
#include "tunnel/acceleration_state.h"
#include "tunnel/dial.h"
#include "tunnel/tunnel_facility.h"

namespace lanshu::session {

struct ClientState {
  // `dialPause` replaces the dialler's pause after a failed dial (tests).
  explicit ClientState(tunnel::TunnelFacility& facility, std::function<void(int ms)> dialPause = {})
      : dialler(facility, std::move(dialPause)) {}
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;

  games::CurrentGameSlot currentGame;
  nodes::CurrentNodes nodes;
  tunnel::AccelerationState acceleration;
  tunnel::Dialler dialler;
};

}  // namespace lanshu::session
