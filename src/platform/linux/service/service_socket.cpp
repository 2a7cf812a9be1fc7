/*
 * Runs the service's listening Unix socket and all its connections on a single I/O thread. Listen
 * binds a fresh socket path, Adopt takes an already listening socket, and both pair it with an
 * eventfd used to wake that thread. send, drop and closeAfterSending change per-connection state
 * in m_connections under m_mutex and then wake the poll. run rebuilds the poll set from that state
 * each turn, closes finished connections, accepts new ones and serves ready ones. Incoming bytes
 * are split into newline-ended lines and passed to the handlers outside the lock, along with
 * opened and closed events.
 */
#include "platform/service_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "base/log.h"

namespace lanshu::platform {
namespace {

constexpr const char* kLog = "service";

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// mkdir -p with `mode` for the folders made here.
Status makeFolders(const std::string& dir, mode_t mode) {
  // Walks dir prefix by prefix: for "/run/a/b" it tries "/run", "/run/a" and "/run/a/b". An empty
  // dir gives only an empty prefix, which is skipped, and then fails the stat below.
  std::string path;
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t next = dir.find('/', at + 1);
    path = dir.substr(0, next);
    at = next;
    if (path.empty()) continue;
    // A folder that already exists is accepted without touching its mode.
    if (::mkdir(path.c_str(), mode) == 0) {
      ::chmod(path.c_str(), mode);  // not narrowed by the umask
    } else if (errno != EEXIST) {
      return Status::failure(errno, errnoText("cannot make " + path));
    }
  }
  struct stat st {};
  // Catches a path whose last part exists but is not a folder.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Status::failure(ENOTDIR, dir + " is no folder");
  return Status::ok();
}

PeerCredentials credentialsOf(int fd) {
  PeerCredentials peer;
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    peer.pid = cred.pid;
  } else {
    peer.uid = static_cast<std::uint32_t>(-1);  // nobody we know: never admitted
    peer.gid = static_cast<std::uint32_t>(-1);
  }
  // SO_PEERGROUPS fails with ERANGE when the list is longer and reports the size it needs in
  // bytes; the buffer grows to that and is tried again, up to four times. Any other failure leaves
  // groups empty.
  std::vector<gid_t> groups(64);
  for (int tries = 0; tries < 4; ++tries) {
    socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
      groups.resize(bytes / sizeof(gid_t));
      peer.groups.assign(groups.begin(), groups.end());
      break;
    }
    if (errno != ERANGE) break;
    groups.resize(bytes / sizeof(gid_t) + 1);
  }
  return peer;
}

class LinuxServiceSocket final : public ServiceSocket {
 public:
  LinuxServiceSocket(int listenFd, int wakeFd, std::string path, Handlers handlers, Limits limits)
      : m_listenFd(listenFd),
        m_wakeFd(wakeFd),
        m_path(std::move(path)),
        m_handlers(std::move(handlers)),
        m_limits(limits) {}

  // Sets m_stopping and wakes run so the thread returns, then joins it before closing the
  // descriptors it uses. An adopted socket has no path, so nothing is unlinked.
  ~LinuxServiceSocket() override {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    wake();
    if (m_thread.joinable()) m_thread.join();
    // Connections still open are closed without a closed call to the handlers.
    for (auto& [id, c] : m_connections) ::close(c.fd);
    ::close(m_listenFd);
    ::close(m_wakeFd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }

  // Called once after construction; the destructor joins the thread started here.
  void start() override {
    m_thread = std::thread([this] { run(); });
  }

  void send(ConnectionId id, std::string bytes) override {
    {
      std::lock_guard lock(m_mutex);
      const auto it = m_connections.find(id);
      if (it == m_connections.end() || it->second.dropped) return;
      // Bytes for an unknown or dropped connection are discarded without notice.
      it->second.output += bytes;
      // Once queued output passes maxPendingOutput, the peer is taken as not reading, and run
      // closes it on its next turn.
      if (it->second.output.size() > m_limits.maxPendingOutput) {
        log::warning(kLog, "connection " + std::to_string(id) + " reads nothing: dropped");
        it->second.dropped = true;
        it->second.output.clear();
      }
    }
    wake();
  }

  void drop(ConnectionId id) override {
    {
      std::lock_guard lock(m_mutex);
      const auto it = m_connections.find(id);
      if (it == m_connections.end()) return;
      it->second.dropped = true;
      it->second.output.clear();
    }
    wake();
  }

  void closeAfterSending(ConnectionId id) override {
    {
      std::lock_guard lock(m_mutex);
      const auto it = m_connections.find(id);
      if (it == m_connections.end()) return;
      // Reading stops at once; run closes the connection when its output is empty.
      it->second.closing = true;
    }
    wake();
  }

 private:
  struct Connection {
    int fd = -1;
    std::string input;
    std::string output;
    bool closing = false;   // read nothing more; close once the output is sent
    bool dropped = false;   // close now, whatever is queued
    bool readDone = false;  // a line too long came: nothing more is read
  };

  // Adds 1 to the eventfd counter, which makes it readable so that a poll blocked in run returns;
  // a failed write is ignored.
  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
  }

  // Thread: service-io.
  void run() {
    log::setThreadName("service-io");
    std::vector<pollfd> fds;
    std::vector<ConnectionId> ids;
    for (;;) {
      fds.clear();
      ids.clear();
      std::vector<ConnectionId> gone;
      {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        for (auto& [id, c] : m_connections) {
          // Dropped connections, and closing ones with nothing left to send, are closed under the
          // lock; the handlers hear of it only after the lock is released.
          if (c.dropped || (c.closing && c.output.empty())) {
            gone.push_back(id);
            continue;
          }
          short events = 0;
          // A connection with nothing to read or write is still polled with no events, so a
          // hang-up still shows through POLLHUP.
          if (!c.closing && !c.readDone) events |= POLLIN;
          if (!c.output.empty()) events |= POLLOUT;
          fds.push_back({c.fd, events, 0});
          ids.push_back(id);
        }
        for (const ConnectionId id : gone) {
          ::shutdown(m_connections[id].fd, SHUT_RDWR);
          ::close(m_connections[id].fd);
          m_connections.erase(id);
        }
      }
      for (const ConnectionId id : gone) m_handlers.closed(id);
      if (!gone.empty()) continue;
      // The listening socket and the eventfd always take the last two slots, which the checks
      // below index from the end.
      fds.push_back({m_listenFd, POLLIN, 0});
      fds.push_back({m_wakeFd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        log::error(kLog, errnoText("poll"));
        return;
      }
      // Reading the eventfd resets its counter, so the next poll blocks until a new wake.
      if (fds[fds.size() - 1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
      }
      if (fds[fds.size() - 2].revents & POLLIN) accept();
      // Only the connection slots are served; ids[i] matches fds[i] because both were filled
      // together.
      for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        serve(ids[i], fds[i].revents);
      }
    }
  }

  void accept() {
    // Non-blocking listener: EAGAIN, such as for a peer that left before accept, returns quietly.
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EINTR) log::warning(kLog, errnoText("accept"));
      return;
    }
    // Credentials are taken once at accept and passed to opened; ids start at 1 and only grow.
    const PeerCredentials peer = credentialsOf(fd);
    ConnectionId id = 0;
    {
      std::lock_guard lock(m_mutex);
      id = ++m_lastId;
      m_connections[id].fd = fd;
    }
    // opened runs outside the lock, after the connection is in the map, so a send from within it
    // finds the connection.
    m_handlers.opened(id, peer);
  }

  // Reads what came and writes what is queued; a peer that went is closed and reported.
  void serve(ConnectionId id, short revents) {
    std::vector<std::string> lines;
    bool closed = false;
    {
      std::lock_guard lock(m_mutex);
      Connection& c = m_connections[id];
      if (revents & POLLOUT) {
        // One send per turn: what the socket does not take stays queued, and EAGAIN just waits for
        // the next POLLOUT.
        const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
        if (n > 0) c.output.erase(0, static_cast<std::size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) closed = true;
      }
      // POLLHUP or POLLERR also leads to a read, so data sent before a hang-up is still read, and
      // the end then shows as a zero-byte recv.
      if (!closed && (revents & (POLLIN | POLLHUP | POLLERR)) && !c.closing && !c.readDone) {
        char buffer[16384];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          closed = true;
        } else if (n > 0) {
          c.input.append(buffer, static_cast<std::size_t>(n));
          std::size_t start = 0;
          for (std::size_t end; (end = c.input.find('\n', start)) != std::string::npos; start = end + 1) {
            // A line of maxLineBytes or more stops the split; the remainder is then handled below
            // as an overlong line.
            if (end - start >= m_limits.maxLineBytes) break;
            lines.push_back(c.input.substr(start, end - start));
          }
          c.input.erase(0, start);
          // Example with maxLineBytes 8: input "ab\n0123456789" yields the line "ab" and leaves 10
          // bytes, so "01234567" is passed on as a last line and reading stops for good.
          if (c.input.size() >= m_limits.maxLineBytes) {
            lines.push_back(c.input.substr(0, m_limits.maxLineBytes));
            c.input.clear();
            c.readDone = true;
          }
        }
      } else if (!closed && (revents & (POLLHUP | POLLERR)) && !(revents & POLLOUT)) {
        closed = true;
      }
      if (closed) {
        ::close(c.fd);
        m_connections.erase(id);
      }
    }
    // Handlers run after the lock is released, so they may call send, drop or closeAfterSending
    // without deadlocking.
    for (std::string& line : lines) m_handlers.line(id, std::move(line));
    if (closed) m_handlers.closed(id);
  }

  const int m_listenFd;
  const int m_wakeFd;
  const std::string m_path;
  const Handlers m_handlers;
  const Limits m_limits;
  std::mutex m_mutex;
  std::map<ConnectionId, Connection> m_connections;
  ConnectionId m_lastId = 0;
  bool m_stopping = false;
  std::thread m_thread;  // last: joined in the destructor before the rest goes
};

}  // namespace

Result<std::unique_ptr<ServiceSocket>> ServiceSocket::Listen(const std::string& path, Handlers handlers,
                                                             Limits limits) {
  using R = Result<std::unique_ptr<ServiceSocket>>;
  sockaddr_un address{};
  // sun_path must keep a terminating NUL; the address is zero-filled, so the memcpy below need not
  // copy one.
  if (path.empty() || path.size() >= sizeof address.sun_path) return R::failure(ENAMETOOLONG, "socket path " + path);
  const Status made = MakeSocketFolder(path);
  if (!made) return R::failure(made.error().code, made.error().detail);
  struct stat st {};
  // lstat does not follow links; only an existing socket is removed, and any other file makes
  // Listen fail.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return R::failure(EEXIST, path + " exists and is no socket");
    ::unlink(path.c_str());  // a stale socket of an earlier run
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return R::failure(errno, errnoText("socket"));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 64) != 0) {
    const int e = errno;
    ::close(fd);
    return R::failure(e, "cannot listen on " + path + ": " + std::strerror(e));
  }
  const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return R::failure(e, errnoText("eventfd"));
  }
  return std::unique_ptr<ServiceSocket>(
      std::make_unique<LinuxServiceSocket>(fd, wakeFd, path, std::move(handlers), limits));
}

Result<std::unique_ptr<ServiceSocket>> ServiceSocket::Adopt(int listeningFd, Handlers handlers, Limits limits) {
  using R = Result<std::unique_ptr<ServiceSocket>>;
  // The handed-over socket is made non-blocking and close-on-exec like Listen's own; the empty
  // path keeps the destructor from unlinking anything.
  const int flags = ::fcntl(listeningFd, F_GETFL);
  if (flags < 0 || ::fcntl(listeningFd, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(listeningFd, F_SETFD, FD_CLOEXEC) != 0) {
    return R::failure(errno, errnoText("the handed-over socket"));
  }
  const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) return R::failure(errno, errnoText("eventfd"));
  return std::unique_ptr<ServiceSocket>(
      std::make_unique<LinuxServiceSocket>(listeningFd, wakeFd, std::string(), std::move(handlers), limits));
}

// Follows the systemd socket-activation convention: LISTEN_PID must name this process, LISTEN_FDS
// must count at least one, and the first passed descriptor is 3. The variables are cleared
// whatever the outcome, so child processes do not take the socket as theirs.
int InheritedListeningSocket() {
  constexpr int kFirstPassedFd = 3;
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  const bool ours = pid != nullptr && fds != nullptr && std::strtol(pid, nullptr, 10) == ::getpid() &&
                    std::strtol(fds, nullptr, 10) >= 1;
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!ours) return -1;
  int type = 0;
  int listening = 0;
  socklen_t length = sizeof type;
  sockaddr_un address{};
  socklen_t addressLength = sizeof address;
  // Only a listening Unix stream socket is taken; anything else returns -1.
  if (::getsockopt(kFirstPassedFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return -1;
  length = sizeof listening;
  if (::getsockopt(kFirstPassedFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0) return -1;
  if (::getsockname(kFirstPassedFd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
      address.sun_family != AF_UNIX) {
    return -1;
  }
  return kFirstPassedFd;
}

Status MakeSocketFolder(const std::string& socketPath) {
  const std::size_t slash = socketPath.rfind('/');
  // A bare name, or a path directly under /, needs no folder made.
  if (slash == std::string::npos || slash == 0) return Status::ok();
  return makeFolders(socketPath.substr(0, slash), 0755);
}

Result<std::uint32_t> GroupIdOf(const std::string& nameOrNumber) {
  // Up to 9 digits is read as a number below 10^9, which fits in uint32_t; longer digit strings
  // and other text are looked up as group names.
  if (!nameOrNumber.empty() && nameOrNumber.find_first_not_of("0123456789") == std::string::npos &&
      nameOrNumber.size() <= 9) {
    return static_cast<std::uint32_t>(std::stoul(nameOrNumber));
  }
  std::vector<char> buffer(16384);
  group g{};
  group* found = nullptr;
  // The 16 KiB buffer holds the entry's strings; a lookup that fails for any reason is reported as
  // no such group.
  if (::getgrnam_r(nameOrNumber.c_str(), &g, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return Result<std::uint32_t>::failure(ENOENT, "no group named " + nameOrNumber);
  }
  return static_cast<std::uint32_t>(found->gr_gid);
}

std::string GroupNameOf(std::uint32_t gid) {
  std::vector<char> buffer(16384);
  group g{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  // Without a matching group the id itself is shown as text; UserNameOf below does the same for
  // users.
  return std::to_string(gid);
}

std::string UserNameOf(std::uint32_t uid) {
  std::vector<char> buffer(16384);
  passwd p{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &p, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

}  // namespace lanshu::platform
