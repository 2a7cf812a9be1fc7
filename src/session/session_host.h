#pragma once
// What a session needs of the program's threads and time: running a step on the UI thread, and
// running one later without holding the UI thread meanwhile. The window program posts to the Qt
// event loop, lanshu-cli to its own loop, tests to a queue whose clock they move by hand.

#include <functional>

namespace lanshu::session {

class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Runs `task` on the UI thread, after the tasks posted before it. Any thread.
  virtual void postToUi(std::function<void()> task) = 0;
  // Runs `task` on the UI thread once `ms` milliseconds have passed; the UI thread goes on
  // handling its events meanwhile. Any thread.
  virtual void postToUiAfter(int ms, std::function<void()> task) = 0;
};

}  // namespace lanshu::session
