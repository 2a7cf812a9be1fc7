#include "port/delay_pumping.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"

namespace lanshu::port {
// Runs on any thread. On the UI thread (as the pump tells) the windows are serviced
// round after round until the time has passed; elsewhere the thread sleeps.
void DelayPumping(MessagePump& pump, int ms) {
  if (ms <= 0) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  if (!pump.isUiThread()) {
    std::this_thread::sleep_until(deadline);
    return;
  }
  while (Clock::now() < deadline) {
    pump.pumpOnce();
    // A short pause between rounds keeps the wait responsive without spinning a core.
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(2), deadline - Clock::now()));
  }
}

void RunPumping(MessagePump& pump, const std::function<void()>& work) {
  if (!pump.isUiThread()) {
    work();
    return;
  }
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  // Thread: "awaited". Joined below, before anything it uses goes out of scope.
  std::jthread worker([&] {
    log::setThreadName("awaited");
    work();
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_one();
  });
  for (;;) {
    pump.pumpOnce();
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, std::chrono::milliseconds(5), [&] { return done; })) break;
  }
  worker.join();
}

}  // namespace lanshu::port
