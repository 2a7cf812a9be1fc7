#pragma once
// The state of one client program: the current game and its page, the current nodes, the
// acceleration words and, where the sessions run in this process, the dial. `main` creates one
// FrontEndState, the service and lanshu-cli one ClientState over their tunnel facility, and hand it,
// or the parts a piece needs, to everything else; nothing of it is a global.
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

// What a front end holds whether its sessions run in this process or in the privileged service:
// the window, which runs as the user, has no tunnel and no dialler.
struct FrontEndState {
  FrontEndState() = default;
  FrontEndState(const FrontEndState&) = delete;
  FrontEndState& operator=(const FrontEndState&) = delete;

  games::CurrentGameSlot currentGame;
  nodes::CurrentNodes nodes;
  tunnel::AccelerationState acceleration;
};

// A front end's state with the dial of its own tunnel: the sessions that run in this process.
struct ClientState : FrontEndState {
  // `dialPause` replaces the dialler's pause after a failed dial (tests).
  explicit ClientState(tunnel::TunnelFacility& facility, std::function<void(int ms)> dialPause = {})
      : dialler(facility, std::move(dialPause)) {}

  tunnel::Dialler dialler;
};

}  // namespace lanshu::session
