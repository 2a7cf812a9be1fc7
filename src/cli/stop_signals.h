#pragma once
// SIGINT and SIGTERM of a console command, taken by one thread with sigwait. Made before any other
// thread starts, so that every thread inherits the blocked mask (no thread is interrupted at a
// random point); SIGUSR1 ends the waiting thread.

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace lanshu::cli {

class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGINT);
    sigaddset(&m_set, SIGTERM);
    sigaddset(&m_set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &m_set, &m_original);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The mask the program started with, for a command it starts.
  const sigset_t& originalMask() const { return m_original; }
  // Waits for SIGINT or SIGTERM and returns it; 0 when end() woke the thread instead.
  int wait() const {
    int sig = 0;
    sigwait(&m_set, &sig);
    return sig == SIGUSR1 ? 0 : sig;
  }
  // Wakes `waiter`, the thread in wait(), for good.
  static void end(std::thread& waiter) { pthread_kill(waiter.native_handle(), SIGUSR1); }

 private:
  sigset_t m_set{};
  sigset_t m_original{};
};

}  // namespace lanshu::cli
