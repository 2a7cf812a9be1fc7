/*
 * Delivers one line to a local proxy tool over a Unix stream socket and reads back a one-line
 * answer, all bounded by the caller's deadline and stop token. deliver builds the address and
 * connects without blocking through connectBefore. It then checks that the peer runs as this
 * process's effective user, sends with sendAll and reads with readAnswer, mapping each outcome to
 * a proxy::Delivery value. Every wait goes through waitFor, which polls in slices of at most
 * kSlice so that a stop request is seen within about 50 ms. FdCloser ties the socket to deliver's
 * scope, so each return path closes it.
 */
#include "platform/proxy_tool_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "proxy/proxy_message.h"

namespace lanshu::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A wait is cut into slices this long so that a requested stop is seen soon.
constexpr std::chrono::milliseconds kSlice{50};

// Closes the descriptor when it leaves scope and leaves a negative one (a failed socket call)
// alone. Copying is deleted so the descriptor is closed exactly once.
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

// Milliseconds to wait for the next slice; 0 when the deadline has passed or a stop was asked.
int sliceUntil(Clock::time_point deadline, const std::stop_token& stop) {
  if (stop.stop_requested()) return 0;
  // ceil rounds up, so 0.4 ms left becomes 1 ms and is still waited rather than read as expired.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Example: 120 ms left gives a 50 ms slice; 30 ms left gives 30.
  return static_cast<int>(std::min(left, kSlice).count());
}

// Waits for `events` on fd: true when ready, false at the deadline or a stop.
bool waitFor(int fd, short events, Clock::time_point deadline, const std::stop_token& stop) {
  while (true) {
    const int slice = sliceUntil(deadline, stop);
    if (slice == 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, slice);
    if (ready > 0) return true;
    // A timed-out slice (ready == 0) or EINTR loops back to compute the next slice; any other poll
    // error ends the wait as not ready.
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Outcome of connectBefore: Absent covers no listener and hard errors, Stalled means the deadline
// or a stop came first.
enum class Connected { Yes, Absent, Stalled };

// A Unix socket whose listener's backlog is full refuses a non-blocking connect with EAGAIN
// (nothing is queued): try again until the deadline rather than blocking in connect.
Connected connectBefore(int fd, const sockaddr_un& address, Clock::time_point deadline, const std::stop_token& stop) {
  while (true) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return Connected::Yes;
    if (errno == EINTR) continue;
    // The connect completes later: writability signals that it ended, and SO_ERROR tells whether
    // it succeeded.
    if (errno == EINPROGRESS) {
      if (!waitFor(fd, POLLOUT, deadline, stop)) return Connected::Stalled;
      int error = 0;
      socklen_t length = sizeof(error);
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return Connected::Absent;
      return Connected::Yes;
    }
    if (errno != EAGAIN) return Connected::Absent;  // no socket, or nobody listening: no window of the class
    // Sleeps at most 10 ms between retries (a poll with no descriptors), shorter when the deadline
    // is nearer.
    const int slice = sliceUntil(deadline, stop);
    if (slice == 0) return Connected::Stalled;
    ::poll(nullptr, 0, std::min(slice, 10));
  }
}

// Holds only the socket path and opens a fresh connection for each delivered line.
class ProxyToolSocket final : public proxy::ProxyTransport {
 public:
  explicit ProxyToolSocket(std::string path) : m_path(std::move(path)) {}

  // The sender's worker only.
  proxy::Answer deliver(const std::string& line, Clock::time_point deadline, std::stop_token stop) override {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly as long as the field is
    // refused too.
    if (m_path.size() >= sizeof(address.sun_path)) {
      log::warning("proxy", "proxy tool socket path too long: " + m_path);
      return {proxy::Delivery::ToolAbsent};
    }
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    // Non-blocking, so that connect, send and recv can all be bounded by the deadline.
    FdCloser fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return {proxy::Delivery::ToolAbsent};
    switch (connectBefore(fd.get(), address, deadline, stop)) {
      case Connected::Absent:
        return {proxy::Delivery::ToolAbsent};
      case Connected::Stalled:
        log::debug("proxy", "the proxy tool takes no connection");
        return {proxy::Delivery::NoAnswer};
      case Connected::Yes:
        break;
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    // SO_PEERCRED gives the credentials of the listening process; a socket served by another user
    // gets nothing, and a failed lookup is refused the same way.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      log::warning("proxy", "the proxy tool socket belongs to uid " + std::to_string(peer.uid) +
                                ", not to this user: nothing sent");
      return {proxy::Delivery::PeerRefused};
    }
    // A send that cannot finish before the deadline counts as no answer, not as an absent tool.
    if (!sendAll(fd.get(), line, deadline, stop)) return {proxy::Delivery::NoAnswer};
    return readAnswer(fd.get(), deadline, stop);
  }

 private:
  // MSG_NOSIGNAL turns a hung-up peer into a send error instead of SIGPIPE; EAGAIN waits for room
  // until the deadline, and a zero or failed send returns false.
  static bool sendAll(int fd, const std::string& line, Clock::time_point deadline, const std::stop_token& stop) {
    std::size_t sent = 0;
    while (sent < line.size()) {
      const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        if (!waitFor(fd, POLLOUT, deadline, stop)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  static proxy::Answer readAnswer(int fd, Clock::time_point deadline, const std::stop_token& stop) {
    std::string answer;
    // Reads until a newline arrives; bytes after the first newline are ignored.
    while (answer.find('\n') == std::string::npos) {
      if (!waitFor(fd, POLLIN, deadline, stop)) {
        log::debug("proxy", "no answer from the proxy tool before the deadline");
        return {proxy::Delivery::NoAnswer};
      }
      char buffer[64];
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return {proxy::Delivery::NoAnswer};  // hung up without answering
      answer.append(buffer, static_cast<std::size_t>(n));
      // An answer longer than 64 bytes without a newline is given up as no answer; since each read
      // adds at most 64, the buffer never passes 128.
      if (answer.size() > 64) return {proxy::Delivery::NoAnswer};
    }
    const auto reply = proxy::ParseAnswerLine(answer.substr(0, answer.find('\n')));
    // An answer we cannot read is an answer without acknowledgement.
    return {proxy::Delivery::Answered, reply.value_or(proxy::kReplyUnanswered)};
  }

  std::string m_path;
};

}  // namespace

// No separator is added: with tempDir "/tmp/" the path is "/tmp/" followed by kToolWindowClass and
// ".sock".
std::string ProxyToolSocketPath(const std::string& tempDir) {
  return tempDir + std::string(proxy::kToolWindowClass) + ".sock";
}

std::unique_ptr<proxy::ProxyTransport> MakeProxyToolSocket(std::string socketPath) {
  return std::make_unique<ProxyToolSocket>(std::move(socketPath));
}

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace lanshu::platform
