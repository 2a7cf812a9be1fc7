#pragma once
// DelayPumping(ms): waits while keeping the calling thread's windows serviced. The UI layer
// installs a pump (one round of event processing) for the UI thread; on any other thread, or
// without a pump, the wait simply sleeps.

#include <functional>

namespace lanshu::port {

struct MessagePump {
  std::function<bool()> isUiThread;  // true on the thread that owns the windows
  std::function<void()> pumpOnce;    // handles the pending events, returns at once
};

void setMessagePump(MessagePump pump);

// Returns at once for ms <= 0.
void DelayPumping(int ms);

}  // namespace lanshu::port
