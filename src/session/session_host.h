#pragma once
// A session's strand and clock: running a step on the session's thread, and running one later
// without holding that thread meanwhile. The window program posts to the Qt event loop, lanshu-cli
// to its own loop (session/event_loop.h), tests to a queue whose clock they move by hand.

#include <cstdint>
#include <functional>

namespace lanshu::session {

class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Runs `task` on the UI thread, after the tasks posted before it. Any thread.
  virtual void postToUi(std::function<void()> task) = 0;
  // Runs `task` on the UI thread once `ms` milliseconds have passed; the UI thread goes on
  // handling its events meanwhile. Any thread.
  virtual void postToUiAfter(std::int64_t ms, std::function<void()> task) = 0;
};

}  // namespace lanshu::session
