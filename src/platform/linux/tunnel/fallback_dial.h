#pragma once
// A dial with the default strategy (0): the protocols one after the other for the same entry,
// until one connects.

#include <array>
#include <functional>
#include <memory>

#include "base/result.h"
#include "platform/linux/tunnel/tunnel_dial.h"
#include "tunnel/protocol_choice.h"

namespace lanshu::platform {

struct FallbackDialSetup {
  std::array<tunnel::AutoProtocol, 2> order{};
  // Starts one attempt of that protocol, reporting to the notifier it is given; fails with a
  // remote-access code when it cannot start.
  std::function<Result<std::unique_ptr<TunnelDial>>(tunnel::AutoProtocol, DialNotifier)> startAttempt;
  // The dial's notifications: every state of every attempt, but an error only from the last
  // attempt (or from one that had connected).
  DialNotifier notifier;
  // Called on the dial's thread when an attempt connects.
  std::function<void(tunnel::AutoProtocol)> connectedWith;
};

// Starts the first protocol of the order on the calling thread (so that it runs in the caller's
// network namespace; the later attempts start on the failed attempt's thread, which is in it too).
// An attempt that ends with an error before it connected starts the next protocol; when no protocol
// could be started at all, the last start's code is the failure.
Result<std::unique_ptr<TunnelDial>> StartFallbackDial(FallbackDialSetup setup);

}  // namespace lanshu::platform
