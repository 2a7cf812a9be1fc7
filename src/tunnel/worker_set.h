#pragma once
// Worker threads with an owner: every thread started here is joined by joinAll() or by the
// destructor, so nothing a worker uses can be destroyed under it. Finished threads are joined
// when the next one starts, so a long session does not collect them.
//
// Threads: start() and joinAll() from the owner's thread; a worker must not start or join
// workers of its own set.

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lanshu::tunnel {

class WorkerSet {
 public:
  WorkerSet() = default;
  ~WorkerSet();
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  // Runs `work` on a new thread named `name` in the log.
  void start(const std::string& name, std::function<void()> work);
  // Waits for every worker started so far.
  void joinAll();
  // Workers started and not yet finished.
  int running();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under m_mutex by the worker as its last step
  };
  void reapFinished();

  std::mutex m_mutex;
  std::list<Worker> m_workers;
};

}  // namespace lanshu::tunnel
