#pragma once
// One long-lived thread that runs the blocking steps of one owner (a session's route downloads,
// dials, route batches and per-second probes) one after the other, in the order they were queued.
// A session needs no more: its steps are sequential by nature, and a second thread per tick would
// only add threads to the machine's count every second.
//
// Threads: post() from any thread. The destructor (or stop()) asks the running job to stop
// through its token, drops the jobs still queued (but runs those posted as essential, with the
// stop already asked: putting the machine's routes back is not a step to drop) and joins the
// thread; call it from the owner's thread, never from a job.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace lanshu::base {

class SerialWorker {
 public:
  explicit SerialWorker(std::string name);
  ~SerialWorker() { stop(); }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `job`; false (and nothing runs) once stop() has begun.
  bool post(std::function<void(std::stop_token)> job);
  // Queues a job that runs even when stop() comes first.
  bool postEssential(std::function<void(std::stop_token)> job);
  // Asks the running job to stop, drops the queued ones and joins the thread.
  void stop();
  // Jobs queued or running.
  int busy() const;

 private:
  void run(std::stop_token stop);  // the worker's thread

  const std::string m_name;
  mutable std::mutex m_mutex;
  std::condition_variable_any m_changed;
  struct Job {
    std::function<void(std::stop_token)> run;
    bool essential = false;
  };
  bool enqueue(Job job);

  std::deque<Job> m_jobs;
  int m_running = 0;
  bool m_stopping = false;
  std::jthread m_thread;  // last: started when everything above exists
};

}  // namespace lanshu::base
