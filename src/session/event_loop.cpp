/*
 * Implements the strand: each task is kept in an ordered map under its due time and a posting
 * sequence number, so tasks due at the same moment run in the order they were posted. runOne takes
 * the earliest due task under the mutex and runs it with the mutex released. run, runUntil and
 * runUntilTaskSays each loop over runOne until quit() or their own condition.
 */
#include "session/event_loop.h"

namespace lanshu::session {

void EventLoop::postToUiAfter(std::int64_t ms, std::function<void()> task) {
  // A delay beyond what the clock can add (the node change's minutes as typed) waits "forever".
  constexpr std::int64_t kLongest = std::int64_t{1} << 40;
  // Negative delays run at once; the cap keeps now() plus the delay from overflowing the clock.
  const std::int64_t wait = ms < 0 ? 0 : ms > kLongest ? kLongest : ms;
  std::lock_guard lock(m_mutex);
  m_tasks.emplace(std::make_pair(Clock::now() + std::chrono::milliseconds(wait), m_seq++), std::move(task));
  m_changed.notify_all();
}

bool EventLoop::runOne(Clock::time_point until) {
  std::unique_lock lock(m_mutex);
  if (m_quit) return false;
  if (m_tasks.empty()) {
    m_changed.wait_until(lock, until);
    return false;
  }
  const auto due = m_tasks.begin()->first.first;
  if (Clock::now() < due) {
    m_changed.wait_until(lock, due < until ? due : until);
    return false;
  }
  std::function<void()> task = std::move(m_tasks.begin()->second);
  m_tasks.erase(m_tasks.begin());
  // Unlocked so the task can post further tasks without deadlocking on m_mutex.
  lock.unlock();
  task();
  return true;
}

int EventLoop::run() {
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (m_quit) break;
    }
    // The hour only bounds one wait: a post or quit() notifies m_changed and wakes it sooner.
    runOne(Clock::now() + std::chrono::hours(1));
  }
  std::lock_guard lock(m_mutex);
  m_tasks.clear();
  return m_code;
}

bool EventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  if (done()) return true;
  // A condition that no task changes (a worker's end) is looked at every few milliseconds.
  constexpr auto kPoll = std::chrono::milliseconds(20);
  while (Clock::now() < end) {
    const auto next = Clock::now() + kPoll;
    runOne(next < end ? next : end);
    if (done()) return true;
    std::lock_guard lock(m_mutex);
    // After quit() no more tasks run, so the condition's current value is final.
    if (m_quit) return done();
  }
  return done();
}

void EventLoop::runUntilTaskSays(const std::function<bool()>& done) {
  while (!done()) {
    {
      std::lock_guard lock(m_mutex);
      if (m_quit) return;
    }
    runOne(Clock::now() + std::chrono::hours(1));
  }
}

void EventLoop::quit(int code) {
  std::lock_guard lock(m_mutex);
  // A second quit() keeps the first code.
  if (m_quit) return;
  m_quit = true;
  m_code = code;
  m_changed.notify_all();
}

}  // namespace lanshu::session
