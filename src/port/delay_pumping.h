#pragma once
// DelayPumping(ms): waits while keeping the calling thread's windows serviced. The UI layer
// installs a pump (one round of event processing) for the UI thread; on any other thread, or
// without a pump, the wait simply sleeps.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace lanshu::port {

struct MessagePump {
  std::function<bool()> isUiThread;  // true on the thread that owns the windows
  std::function<void()> pumpOnce;    // handles the pending events, returns at once
};

void setMessagePump(MessagePump pump);

// Returns at once for ms <= 0.
void DelayPumping(int ms);

// Runs `work` to its end on a thread of its own while the calling thread's windows are serviced
// round after round (the pump of DelayPumping), for the steps that must end before the next one
// can start but must not freeze the windows meanwhile: start-up's requests to the back end. On
// any other thread, or without a pump, `work` simply runs in place. `work` must not touch windows;
// what the pump runs meanwhile (a tray click, say) may, and the caller checks afterwards whether
// that ended the program.
void RunPumping(const std::function<void()>& work);

// RunPumping for work that gives a value.
template <typename Work>
std::invoke_result_t<Work&> AwaitPumping(Work work) {
  std::optional<std::invoke_result_t<Work&>> result;
  RunPumping([&] { result.emplace(work()); });
  return std::move(*result);
}

}  // namespace lanshu::port
