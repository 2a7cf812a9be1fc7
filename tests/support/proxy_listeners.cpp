/*
 * Builds two misbehaving Unix-socket listeners on real sockets. Both constructors start with
 * listenOn, which returns -1 on any failure, so the object then reports not ok. StalledListener
 * then connects non-blocking clients to its own zero-backlog socket until the kernel refuses one
 * with EAGAIN. SilentListener starts a jthread that accepts every client and holds it until the
 * destructor stops and joins that thread.
 */
#include "support/proxy_listeners.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lanshu::testing {
namespace {

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most sizeof(sun_path) - 1 bytes, so the zero-initialised last byte keeps the path
  // terminated; a longer path is cut short.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

int listenOn(const std::string& path, int backlog) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = addressOf(path);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, backlog) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

StalledListener::StalledListener(const std::string& path) {
  m_listener = listenOn(path, 0);
  if (m_listener < 0) return;
  const sockaddr_un address = addressOf(path);
  // Sixteen tries bound the loop; if all sixteen connect, m_ok stays false because the backlog
  // never reported full.
  for (int i = 0; i < 16; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      const int error = errno;
      ::close(fd);
      m_ok = error == EAGAIN;  // full
      return;
    }
    m_fillers.push_back(fd);
  }
}

StalledListener::~StalledListener() {
  for (const int fd : m_fillers) ::close(fd);
  if (m_listener >= 0) ::close(m_listener);
}

SilentListener::SilentListener(const std::string& path) {
  m_listener = listenOn(path, 16);
  if (m_listener < 0) return;
  m_acceptor = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{m_listener, POLLIN, 0};
      // The 20 ms timeout lets the loop notice a stop request soon even when no client arrives.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      m_clients.push_back(client);
      ++m_accepted;
    }
  });
}

SilentListener::~SilentListener() {
  if (m_acceptor.joinable()) {
    m_acceptor.request_stop();
    m_acceptor.join();
  }
  // Reading m_clients here is ordered after the acceptor's pushes because the thread has been
  // joined.
  for (const int fd : m_clients) ::close(fd);
  if (m_listener >= 0) ::close(m_listener);
}

}  // namespace lanshu::testing
