#pragma once
// The owner of a program's worker threads. Every worker the client starts (node choice, sessions,
// probes, loads) is started here, so that none outlives what it uses: the owner is destroyed (or
// stopAll() is called in the exit clean-up) before the windows and the state the workers were
// given, and that joins every worker after asking it to stop.
//
// A worker body gets a std::stop_token: it checks it between its blocking steps (probes, fetches,
// waits) and returns soon after a stop is requested. A worker never waits for the UI thread while
// the owner stops (the UI thread may be the one that joins it): results go back by posting
// (port::WindowPort::postTask), never by asking.
//
// Threads: start() from any thread, workers included; stopAll() and the destructor from the thread
// that owns the object (the UI thread or main), never from a worker.

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace lanshu::base {

class Workers {
 public:
  Workers() = default;
  ~Workers() { stopAll(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `body` on a new thread named `name` in the log. False (and nothing runs) once stopAll has
  // begun. Workers that have ended are joined here, so finished threads do not pile up.
  bool start(std::string name, std::function<void(std::stop_token)> body);

  // Asks every worker to stop, then joins them all; later starts are refused.
  void stopAll();

  // Workers started and not yet joined (finished ones included until the next start).
  std::size_t count() const;

 private:
  struct Worker {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  mutable std::mutex m_mutex;
  std::list<Worker> m_workers;
  bool m_stopping = false;
};

}  // namespace lanshu::base
