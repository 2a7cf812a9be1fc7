#pragma once
// SendProxyCommand: hands commands to the proxy tool and reports whether it acknowledged.
// The transport (a Unix socket on Linux, window messages on Windows) is the platform's; the
// message line (proxy_message.h), the queue and the acknowledgement check are the same everywhere.
//
// Threads: one sender worker ("proxy-sender", a base::SerialWorker owned by ProxyCommandSender and
// joined by its destructor) does every
// delivery in the order the commands were queued. The UI thread only queues (post, postRefresh)
// and never waits for the tool; a caller that needs the answer (the program proxy's start, on the
// network page's worker; the command line) calls send, which waits for its own command only, at
// most the usual bound from the moment it was queued.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "base/serial_worker.h"
#include "proxy/proxy_message.h"

namespace lanshu::proxy {

enum class Delivery {
  ToolAbsent,   // no tool listening (no window of the class): nothing was sent
  PeerRefused,  // a listener that is not this user's: nothing was sent
  Answered,     // the tool handled the message and answered
  NoAnswer,     // the tool did not take the message or did not answer before the deadline (or hung up)
};

struct Answer {
  Delivery delivery = Delivery::NoAnswer;
  unsigned char reply = kReplyUnanswered;  // the tool's reply value when Answered
};

// Delivers one message line and reads the tool's answer. The deadline covers everything, the
// connection included; a requested stop ends the wait early (as NoAnswer). Called by the sender
// worker only.
class ProxyTransport {
 public:
  virtual ~ProxyTransport() = default;
  virtual Answer deliver(const std::string& messageLine, std::chrono::steady_clock::time_point deadline,
                         std::stop_token stop) = 0;
};

enum class SendOutcome { Acknowledged, ToolAbsent, NotAcknowledged };

struct SendBounds {
  std::chrono::milliseconds usual{5000};   // a command, from the moment the worker takes it (send: from queuing)
  std::chrono::milliseconds refresh{500};  // the one-second refresh
};

class ProxyCommandSender {
 public:
  // processId: this process's id (the platform's getpid/GetCurrentProcessId).
  ProxyCommandSender(ProxyTransport& transport, std::function<std::uint64_t()> processId, SendBounds bounds = {});
  // Stops the worker (a delivery in flight gives up at once) and joins it; what is still queued
  // is dropped. No caller may still be inside send.
  ~ProxyCommandSender();
  ProxyCommandSender(const ProxyCommandSender&) = delete;
  ProxyCommandSender& operator=(const ProxyCommandSender&) = delete;

  // Any thread, never blocks: the command goes out when the commands queued before it have.
  void post(std::string gbkCommand);
  // The refresh tick's command: a no-op while an earlier refresh is still queued or in flight,
  // so a tool that answers slowly never makes the ticks pile up. Short bound.
  void postRefresh(std::string gbkCommand);
  // Queues the command and waits for its outcome. Not on the UI thread. A command not yet taken
  // by the worker when the bound runs out is not sent any more.
  SendOutcome send(std::string gbkCommand);
  bool SendProxyCommand(std::string gbkCommand) { return send(std::move(gbkCommand)) == SendOutcome::Acknowledged; }

  // Waits until everything queued before the call has been handled; false when the bound ran out.
  bool flush(std::chrono::milliseconds bound);

 private:
  struct Job;

  void enqueue(std::shared_ptr<Job> job);
  void run(Job& job, std::stop_token stop);  // the worker's
  SendOutcome deliver(Job& job, std::stop_token stop);
  std::string processIdText();

  ProxyTransport& m_transport;
  std::function<std::uint64_t()> m_processId;
  const SendBounds m_bounds;
  std::string m_pidText;  // the worker's; computed again while empty or "0"

  std::mutex m_mutex;
  std::condition_variable m_changed;  // a job was finished
  std::uint64_t m_queued = 0;         // jobs ever queued
  std::uint64_t m_finished = 0;       // jobs ever finished or skipped, in queue order
  bool m_refreshPending = false;
  base::SerialWorker m_worker{"proxy-sender"};  // last: stopped and joined first
};

}  // namespace lanshu::proxy
