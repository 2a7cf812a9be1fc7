#pragma once
// A session strand without a window toolkit: tasks run on the thread that calls run(), in the
// order of their time and posting, with the steady clock. lanshu-cli runs its sessions on one,
// and so do benchmarks and tests that want real time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "session/session_host.h"

namespace lanshu::session {

class EventLoop : public SessionHost {
 public:
  void postToUi(std::function<void()> task) override { postToUiAfter(0, std::move(task)); }
  void postToUiAfter(std::int64_t ms, std::function<void()> task) override;
  // Runs tasks until quit(); returns the code given to quit(). Tasks still queued then are dropped.
  int run();
  // Runs tasks until `done` holds, or `timeout` has passed; true when it held.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs tasks until `done` holds, where only a task of this loop can make it hold (a flag a posted
  // task sets): it is looked at after each task and never polled, so an idle loop sleeps.
  void runUntilTaskSays(const std::function<bool()>& done);
  void quit(int code);

 private:
  using Clock = std::chrono::steady_clock;
  // Runs the next task due by `until`; false when there was none (it waited for one meanwhile).
  bool runOne(Clock::time_point until);

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> m_tasks;
  std::uint64_t m_seq = 0;
  bool m_quit = false;
  int m_code = 0;
};

}  // namespace lanshu::session
