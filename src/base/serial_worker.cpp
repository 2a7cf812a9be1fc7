/*
 * Runs posted jobs one at a time, in posting order, on its own thread. Posting queues a job under
 * the mutex and wakes the thread. Stopping refuses new posts, drops queued jobs that are not
 * essential, requests stop and joins, so the essential jobs still run, seeing stop requested.
 */
#include "base/serial_worker.h"

#include "base/log.h"

namespace lanshu::base {

SerialWorker::SerialWorker(std::string name)
    : m_name(std::move(name)), m_thread([this](std::stop_token stop) { run(stop); }) {}

bool SerialWorker::post(std::function<void(std::stop_token)> job) { return enqueue({std::move(job), false}); }

bool SerialWorker::postEssential(std::function<void(std::stop_token)> job) { return enqueue({std::move(job), true}); }

bool SerialWorker::enqueue(Job job) {
  {
    std::lock_guard lock(m_mutex);
    // Once stopping, posts return false and the job is not queued.
    if (m_stopping) return false;
    m_jobs.push_back(std::move(job));
  }
  m_changed.notify_all();
  return true;
}

void SerialWorker::stop() {
  {
    std::lock_guard lock(m_mutex);
    // A repeat stop after the join has nothing left to do.
    if (m_stopping && !m_thread.joinable()) return;
    m_stopping = true;
    std::erase_if(m_jobs, [](const Job& job) { return !job.essential; });
  }
  m_thread.request_stop();
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

int SerialWorker::busy() const {
  std::lock_guard lock(m_mutex);
  // Queued jobs plus one while a job is running.
  return static_cast<int>(m_jobs.size()) + m_running;
}

// The worker's thread, named m_name in the log.
void SerialWorker::run(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_mutex);
      // Wakes on a new job or a stop request; the queue is empty here only after a stop request,
      // and jobs still queued are drained first.
      m_changed.wait(lock, stop, [&] { return !m_jobs.empty(); });
      if (m_jobs.empty()) {
        log::debug("worker", m_name + " ends");
        return;
      }
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
      m_running = 1;
    }
    // Runs without the lock, so posting from other threads or from the job itself never blocks on
    // it.
    job.run(stop);
    {
      std::lock_guard lock(m_mutex);
      m_running = 0;
    }
  }
}

}  // namespace lanshu::base
