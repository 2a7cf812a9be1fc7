/*
 * Starts each worker on its own jthread under the mutex, and uses each start to collect workers
 * whose done flag is set: they are spliced into a local list, whose destruction joins them after
 * the lock is released. stopAll sets the refusal flag, takes the whole list out under the lock,
 * and asks every worker to stop before joining any.
 */
#include "base/workers.h"

#include <atomic>
#include <utility>

#include "base/log.h"

namespace lanshu::base {

bool Workers::start(std::string name, std::function<void(std::stop_token)> body) {
  std::list<Worker> finished;
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
      log::debug("workers", "not started while stopping: " + name);
      return false;
    }
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), m_workers, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back(
        Worker{done, std::jthread([done, name = std::move(name), body = std::move(body)](std::stop_token stop) {
                 log::setThreadName(name);
                 body(stop);
                 // Set only after body returns, so a flagged thread has at most its lambda's end
                 // left to run.
                 done->store(true);
               })});
  }
  // `finished` joins its threads here, outside the lock; they have returned already or are about to.
  return true;
}

void Workers::stopAll() {
  std::list<Worker> all;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    all.swap(m_workers);
  }
  for (auto& w : all) w.thread.request_stop();
  for (auto& w : all) {
    if (w.thread.joinable()) w.thread.join();
  }
}

std::size_t Workers::count() const {
  std::lock_guard lock(m_mutex);
  return m_workers.size();
}

}  // namespace lanshu::base
