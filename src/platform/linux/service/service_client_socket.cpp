/*
 * Connects a client to the service's Unix stream socket and wraps the descriptor as a ByteStream.
 * The path comes from LANSHU_SOCKET when that is set and not empty, otherwise from a fixed default
 * under /run. SocketStream owns the descriptor and closes it on destruction. Its atomic shut flag
 * lets shutdown, called from another thread, make a blocked reader return and later writes fail.
 */
#include "platform/service_client_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lanshu::platform {
namespace {

constexpr const char* kDefaultSocket = "/run/lanshu/lanshud.sock";

class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(int fd) : m_fd(fd) {}
  ~SocketStream() override { ::close(m_fd); }
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  Status writeAll(std::string_view bytes) override {
    while (!bytes.empty()) {
      // Checked before each send, so a writer stops looping once shutdown has been called.
      if (m_shut.load()) return Status::failure(EPIPE, "the connection is shut down");
      // MSG_NOSIGNAL: a peer that closed gives an EPIPE error here instead of a SIGPIPE.
      const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::failure(errno, std::string("send: ") + std::strerror(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Status::ok();
  }

  Result<std::size_t> readSome(std::string& out, std::size_t max, int timeoutMs) override {
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
      // A negative timeout waits without limit; zero ready descriptors means the timeout passed.
      const int ready = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Result<std::size_t>::failure(errno, std::string("poll: ") + std::strerror(errno));
      if (ready == 0) return Result<std::size_t>::failure(kTimedOut, "no answer in time");
      break;
    }
    const std::size_t old = out.size();
    // out grows by max so recv can write in place, then is trimmed to what came: with 10 bytes
    // already there and max 4096, a 30-byte read leaves 40.
    out.resize(old + max);
    ssize_t n = 0;
    do {
      n = ::recv(m_fd, out.data() + old, max, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const int error = errno;
      out.resize(old);
      // A recv failing after shutdown reads as end of stream (zero bytes), not as an error.
      if (m_shut.load()) return std::size_t{0};
      return Result<std::size_t>::failure(error, std::string("recv: ") + std::strerror(error));
    }
    // A return of 0 means the peer closed the connection.
    out.resize(old + static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }

  void shutdown() override {
    m_shut = true;
    ::shutdown(m_fd, SHUT_RDWR);  // wakes a reader blocked in poll or recv
  }

 private:
  const int m_fd;
  std::atomic<bool> m_shut{false};
};

}  // namespace

std::string ServiceSocketPath() {
  const char* fromEnvironment = std::getenv("LANSHU_SOCKET");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? std::string(fromEnvironment) : kDefaultSocket;
}

Result<std::unique_ptr<ByteStream>> ConnectServiceSocket(const std::string& path) {
  using R = Result<std::unique_ptr<ByteStream>>;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An empty path is refused too, with the same ENAMETOOLONG code.
  if (path.empty() || path.size() >= sizeof(address.sun_path))
    return R::failure(ENAMETOOLONG, "bad socket path " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Blocking socket: connect waits here, while readSome bounds its reads with poll.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return R::failure(errno, std::string("socket: ") + std::strerror(errno));
  int rc = 0;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    const int error = errno;
    ::close(fd);
    return R::failure(error, path + ": " + std::strerror(error));
  }
  return std::unique_ptr<ByteStream>(std::make_unique<SocketStream>(fd));
}

// The stream takes ownership of fd and closes it when destroyed.
std::unique_ptr<ByteStream> StreamOverSocket(int fd) { return std::make_unique<SocketStream>(fd); }

}  // namespace lanshu::platform
