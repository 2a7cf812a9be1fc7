#pragma once
// The machinery every tunnel session shares: its strand (posting now and later, dropped once the
// session is gone), its one worker for the blocking steps, the gate through which the dialler's
// notification thread posts typed events to the strand, and the subscribers of its view.
//
// A session keeps one SessionCore as its last member, so that the core's destructor, which runs
// first, closes the gate and joins the worker while everything the worker's steps use still exists.
//
// Threads: post(), postAfter() and work() from any thread; subscribe(), publish() and the
// destructor on the strand.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/serial_worker.h"
#include "session/session_host.h"
#include "tunnel/dial.h"

namespace lanshu::session {

template <typename View>
class SessionCore {
 public:
  using Listener = std::function<void(const View&)>;

  SessionCore(SessionHost& host, std::string workerName)
      : m_host(host), m_gate(std::make_shared<Gate>()), m_worker(std::move(workerName)) {
    m_gate->host = &host;
    m_gate->alive = m_alive;
  }
  ~SessionCore() {
    *m_alive = false;
    {
      std::lock_guard lock(m_gate->mutex);
      m_gate->host = nullptr;
    }
    m_worker.stop();
  }
  SessionCore(const SessionCore&) = delete;
  SessionCore& operator=(const SessionCore&) = delete;

  // `listener` gets `current` at once and every published view after it.
  void subscribe(Listener listener, const View& current) {
    if (!listener) return;
    listener(current);
    m_listeners.push_back(std::move(listener));
  }
  void publish(const View& view) {
    for (const Listener& listener : m_listeners) listener(view);
  }

  // Runs `step` on the strand (now, or once `ms` have passed) unless the session is gone by then.
  void post(std::function<void()> step) { m_host.postToUi(guarded(std::move(step))); }
  void postAfter(std::int64_t ms, std::function<void()> step) { m_host.postToUiAfter(ms, guarded(std::move(step))); }

  // Queues a blocking step on the session's worker; `essential` steps run even when the worker is
  // stopped before they come up (putting routes back).
  // False when the worker has stopped (the step does not run).
  bool work(std::function<void(std::stop_token)> job, bool essential = false) {
    const bool queued = essential ? m_worker.postEssential(std::move(job)) : m_worker.post(std::move(job));
    if (!queued) log::info("session", "the session's worker has stopped: a step is dropped");
    return queued;
  }
  int busy() const { return m_worker.busy(); }
  void stopWorker() { m_worker.stop(); }

  // The dial observer of one start: the facility's thread only posts the event to the strand,
  // through the gate, in the order it reported them; `onStrand` runs there while the session lives.
  tunnel::TunnelObserver observer(std::function<void(const tunnel::TunnelEvent&)> onStrand) {
    return [gate = m_gate, onStrand = std::move(onStrand)](const tunnel::TunnelEvent& event) {
      std::lock_guard lock(gate->mutex);
      if (gate->host == nullptr) return;
      gate->host->postToUi([alive = gate->alive, onStrand, event] {
        const auto a = alive.lock();
        if (a && *a) onStrand(event);
      });
    };
  }

 private:
  // Held by the dial observers, not the session: a notification after the session is gone finds
  // the gate closed. It only posts, so its lock is never held for long.
  struct Gate {
    std::mutex mutex;
    SessionHost* host = nullptr;
    std::weak_ptr<bool> alive;
  };

  std::function<void()> guarded(std::function<void()> step) {
    return [alive = std::weak_ptr<bool>(m_alive), step = std::move(step)] {
      const auto a = alive.lock();
      if (a && *a) step();
    };
  }

  SessionHost& m_host;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::shared_ptr<Gate> m_gate;
  std::vector<Listener> m_listeners;
  base::SerialWorker m_worker;  // last member: joined first
};

}  // namespace lanshu::session
