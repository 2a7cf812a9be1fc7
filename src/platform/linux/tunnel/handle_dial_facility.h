#pragma once
// The tunnel port over a facility whose dials report remote-access numbers and end by handle
// (the Linux facility and the demo one): the numbers become the tunnel's events, the handle a
// connection.

#include "platform/tunnel_facility.h"

namespace lanshu::platform {

class HandleDialFacility : public TunnelFacility {
 public:
  Result<std::unique_ptr<tunnel::TunnelConnection>> connect(const tunnel::TunnelPlan& plan,
                                                            tunnel::TunnelObserver observer) final;

  // Ends the dial of a handle (0 and unknown handles: nothing happens); its notifier is not
  // called again. Returns at once.
  virtual void hangUp(DialHandle handle) = 0;

 protected:
  // Starts the dial and returns at once: 0 when it is under way (*handle identifies it), else the
  // error code of the refusal.
  virtual int startDial(const tunnel::TunnelPlan& plan, DialNotifier notifier, DialHandle* handle) = 0;
};

}  // namespace lanshu::platform
