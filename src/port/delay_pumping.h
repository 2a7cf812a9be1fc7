#pragma once
// DelayPumping(pump, ms): waits while keeping the calling thread's windows serviced. The UI layer
// gives the pump (one round of event processing on the UI thread); on any other thread the wait
// simply sleeps.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace lanshu::port {

// One round of the windows' event processing, given by whoever owns the windows.
class MessagePump {
 public:
  virtual ~MessagePump() = default;
  // True on the thread that owns the windows: only there is the pump run.
  virtual bool isUiThread() const = 0;
  // Handles the pending events and returns at once.
  virtual void pumpOnce() = 0;
};

// A program without windows: every wait sleeps and every work runs in place.
class NoMessagePump final : public MessagePump {
 public:
  bool isUiThread() const override { return false; }
  void pumpOnce() override {}
};

// Returns at once for ms <= 0.
void DelayPumping(MessagePump& pump, int ms);

// Runs `work` to its end on a thread of its own while the calling thread's windows are serviced
// round after round through `pump`, for the steps that must end before the next one can start but
// must not freeze the windows meanwhile: start-up's requests to the back end. On any other thread
// `work` simply runs in place. `work` must not touch windows;
// what the pump runs meanwhile (a tray click, say) may, and the caller checks afterwards whether
// that ended the program.
void RunPumping(MessagePump& pump, const std::function<void()>& work);

// RunPumping for work that gives a value.
template <typename Work>
std::invoke_result_t<Work&> AwaitPumping(MessagePump& pump, Work work) {
  std::optional<std::invoke_result_t<Work&>> result;
  RunPumping(pump, [&] { result.emplace(work()); });
  return std::move(*result);
}

}  // namespace lanshu::port
