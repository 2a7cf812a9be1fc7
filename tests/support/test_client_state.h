#pragma once
// A ClientState over a recording tunnel facility, for tests of the shell and the areas that take
// the client's state: nothing dials, and every call to the facility is recorded.

#include "session/client_state.h"
#include "support/tunnel/recording_tunnel_facility.h"

namespace lanshu::testing {

struct TestClientState {
  RecordingTunnelFacility facility;
  session::ClientState state{facility, [](int) {}};
};

}  // namespace lanshu::testing
