#include "platform/proxy_tool_socket.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "base/log.h"
#include "proxy/proxy_message.h"

namespace lanshu::platform {
namespace {

class FdCloser {
 public:
  explicit FdCloser(int fd) : m_fd(fd) {}
  ~FdCloser() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Yama's scope 1 lets only an ancestor or a named process read our memory; 0 needs nothing, and
// 2 or 3 cannot be opened by us at all (the tool then needs CAP_SYS_PTRACE).
int yamaScope() {
  std::ifstream in("/proc/sys/kernel/yama/ptrace_scope");
  int scope = 0;
  if (!(in >> scope)) return 0;
  return scope;
}

// Names the tool as the one process that may read this process for the length of one send.
class PtracerGrant {
 public:
  explicit PtracerGrant(pid_t peer) {
    const int scope = yamaScope();
    if (scope == 1) {
      m_granted = ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(peer), 0, 0, 0) == 0;
      if (!m_granted) log::warning("proxy", std::string("cannot let the proxy tool read the message: ") + std::strerror(errno));
    } else if (scope >= 2) {
      log::once(log::Level::Warning, "proxy", "yama-scope",
                "kernel.yama.ptrace_scope is " + std::to_string(scope) +
                    ": the proxy tool can read the messages only with CAP_SYS_PTRACE");
    }
  }
  ~PtracerGrant() {
    if (m_granted) ::prctl(PR_SET_PTRACER, 0UL, 0, 0, 0);
  }
  PtracerGrant(const PtracerGrant&) = delete;
  PtracerGrant& operator=(const PtracerGrant&) = delete;

 private:
  bool m_granted = false;
};

class ProxyToolSocket final : public proxy::ProxyTransport {
 public:
  ProxyToolSocket(std::string path, std::chrono::milliseconds bound) : m_path(std::move(path)), m_bound(bound) {}

  // Any thread. Sends are serialised: the ptracer grant is one value per process.
  proxy::Delivery deliver(std::uint32_t wParam, std::uintptr_t lParam) override {
    std::lock_guard lock(m_sendMutex);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_path.size() >= sizeof(address.sun_path)) {
      log::warning("proxy", "proxy tool socket path too long: " + m_path);
      return proxy::Delivery::ToolAbsent;
    }
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    FdCloser fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return proxy::Delivery::ToolAbsent;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      return proxy::Delivery::ToolAbsent;  // no socket, or nobody listening: no window of the class
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      log::warning("proxy", "the proxy tool socket belongs to uid " + std::to_string(peer.uid) +
                                ", not to this user: nothing sent");
      return proxy::Delivery::PeerRefused;
    }
    PtracerGrant grant(peer.pid);
    const std::string line = proxy::MessageLine(wParam, lParam);
    if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      return proxy::Delivery::NoAnswer;
    }
    return waitForAnswer(fd.get());
  }

 private:
  proxy::Delivery waitForAnswer(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + m_bound;
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        log::warning("proxy", "the proxy tool did not answer within " + std::to_string(m_bound.count()) + " ms");
        return proxy::Delivery::NoAnswer;
      }
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      char buffer[64];
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return proxy::Delivery::NoAnswer;  // hung up without answering
      answer.append(buffer, static_cast<std::size_t>(n));
      if (answer.size() > 256) return proxy::Delivery::NoAnswer;
    }
    return proxy::Delivery::Answered;
  }

  std::string m_path;
  std::chrono::milliseconds m_bound;
  std::mutex m_sendMutex;
};

}  // namespace

std::string ProxyToolSocketPath(const std::string& tempDir) {
  return tempDir + std::string(proxy::kToolWindowClass) + ".sock";
}

std::unique_ptr<proxy::ProxyTransport> MakeProxyToolSocket(std::string socketPath, std::chrono::milliseconds bound) {
  return std::make_unique<ProxyToolSocket>(std::move(socketPath), bound);
}

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace lanshu::platform
