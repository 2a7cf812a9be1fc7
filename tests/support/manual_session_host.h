#pragma once
// A SessionHost whose clock the test moves: tasks posted for the UI thread wait in a queue and run
// on the test's thread when the test lets time pass (runReady, advance). Workers may post from any
// thread.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "session/session_host.h"

namespace lanshu::testing {

class ManualSessionHost : public session::SessionHost {
 public:
  void postToUi(std::function<void()> task) override { postToUiAfter(0, std::move(task)); }
  void postToUiAfter(std::int64_t ms, std::function<void()> task) override {
    std::lock_guard lock(m_mutex);
    m_tasks.emplace(std::make_pair(m_now + ms, m_seq++), std::move(task));
  }

  // Runs every task that is due now, in order of time and posting (also those they post).
  void runReady() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty() || m_tasks.begin()->first.first > m_now) return;
        task = std::move(m_tasks.begin()->second);
        m_tasks.erase(m_tasks.begin());
      }
      task();
    }
  }
  // Lets `ms` milliseconds pass, then runs what is due.
  void advance(std::int64_t ms) {
    {
      std::lock_guard lock(m_mutex);
      m_now += ms;
    }
    runReady();
  }
  std::int64_t now() {
    std::lock_guard lock(m_mutex);
    return m_now;
  }
  // A task is due now (posted by a worker since the last run, say).
  bool hasReady() {
    std::lock_guard lock(m_mutex);
    return !m_tasks.empty() && m_tasks.begin()->first.first <= m_now;
  }
  std::size_t pending() {
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
  }

 private:
  std::mutex m_mutex;
  std::int64_t m_now = 0;
  std::uint64_t m_seq = 0;
  std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> m_tasks;
};

}  // namespace lanshu::testing
