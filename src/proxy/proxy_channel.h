#pragma once
// SendProxyCommand: hands one command to the proxy tool and reports whether it acknowledged.
// The transport (a Unix socket on Linux, window messages on Windows) is the platform's; the
// buffers, the message numbers and the acknowledgement check are the same everywhere.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace lanshu::proxy {

enum class Delivery {
  ToolAbsent,    // no tool listening (no window of the class): nothing was sent
  PeerRefused,   // a listener that is not this user's: nothing was sent
  Answered,      // the tool handled the message and answered
  NoAnswer,      // sent, but the tool did not answer within the bound (or hung up)
};

// Delivers one message and waits (bounded) for the tool to have handled it.
// Any thread; an implementation serialises its own sends if it needs to.
class ProxyTransport {
 public:
  virtual ~ProxyTransport() = default;
  virtual Delivery deliver(std::uint32_t wParam, std::uintptr_t lParam) = 0;
};

enum class SendOutcome { Acknowledged, ToolAbsent, NotAcknowledged };

class ProxyCommandSender {
 public:
  // processId: this process's id (the platform's getpid/GetCurrentProcessId).
  ProxyCommandSender(ProxyTransport& transport, std::function<std::uint64_t()> processId);

  // Any thread; each call uses its own buffers, alive until the tool has answered.
  SendOutcome send(const std::string& gbkCommand);
  bool SendProxyCommand(const std::string& gbkCommand) { return send(gbkCommand) == SendOutcome::Acknowledged; }

 private:
  std::string processIdText();

  ProxyTransport& m_transport;
  std::function<std::uint64_t()> m_processId;
  std::mutex m_pidMutex;
  std::string m_pidText;  // kept; computed again while empty or "0"
};

}  // namespace lanshu::proxy
