/*
 * Keeps each worker as a thread plus a shared done flag that the worker sets under m_mutex after
 * its work returns. start reaps finished workers before adding one. reapFinished and joinAll move
 * entries out under the lock and join them after releasing it.
 */
#include "tunnel/worker_set.h"

#include "base/log.h"

namespace lanshu::tunnel {

WorkerSet::~WorkerSet() { joinAll(); }

void WorkerSet::start(const std::string& name, std::function<void()> work) {
  reapFinished();
  auto done = std::make_shared<bool>(false);
  std::lock_guard lock(m_mutex);
  // The flag is written under the same mutex that reapFinished and running read it under.
  m_workers.push_back({std::thread([this, name, done, work = std::move(work)] {
                         log::setThreadName(name);
                         work();
                         std::lock_guard inner(m_mutex);
                         *done = true;
                       }),
                       done});
}

void WorkerSet::reapFinished() {
  std::list<Worker> finished;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if (*it->done) {
        finished.splice(finished.end(), m_workers, it++);
      } else {
        ++it;
      }
    }
  }
  for (Worker& w : finished) w.thread.join();
}

// The join happens after the lock is released. A running worker needs m_mutex to set its flag, so
// joining while holding the lock would never return.
void WorkerSet::joinAll() {
  std::list<Worker> all;
  {
    std::lock_guard lock(m_mutex);
    all.swap(m_workers);
  }
  for (Worker& w : all) w.thread.join();
}

// Finished workers not yet reaped are not counted.
int WorkerSet::running() {
  std::lock_guard lock(m_mutex);
  int n = 0;
  for (const Worker& w : m_workers) n += *w.done ? 0 : 1;
  return n;
}

}  // namespace lanshu::tunnel
