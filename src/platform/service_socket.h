#pragma once
// The privileged service's listening socket: a Unix stream socket whose peers the kernel names
// (uid, primary gid, supplementary groups), one I/O thread that reads lines and writes answers
// without blocking, and a bounded output buffer per connection.
//
// Threads: the handlers run on the socket's I/O thread ("service-io"), one at a time, and must
// not block (they post to the service's strand). send() and closeAfterSending() may be called from
// any thread. The destructor stops and joins the I/O thread, closes every connection and removes
// the socket file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace lanshu::platform {

struct PeerCredentials {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;              // the primary group
  std::vector<std::uint32_t> groups;  // the supplementary groups
  std::int32_t pid = 0;
};

// The folder of a socket at `socketPath`, made (mode 0755, so that every user reaches the socket)
// with its parents when missing.
Status MakeSocketFolder(const std::string& socketPath);

// The listening Unix stream socket the service manager passed (LISTEN_PID, LISTEN_FDS: the first
// of them, descriptor 3), or -1 when none was passed; the variables are removed either way.
int InheritedListeningSocket();

// A group's id, by name or as a decimal number (a number needs no group on the machine).
Result<std::uint32_t> GroupIdOf(const std::string& nameOrNumber);
// The name of the group `gid`, or its number as text when it has none.
std::string GroupNameOf(std::uint32_t gid);
// The login name of `uid`, or its number as text when it has none.
std::string UserNameOf(std::uint32_t uid);

class ServiceSocket {
 public:
  using ConnectionId = std::uint64_t;
  struct Handlers {
    std::function<void(ConnectionId, const PeerCredentials&)> opened;
    // One line without its "\\n". A line longer than maxLineBytes comes as its first maxLineBytes
    // bytes (no line end), and nothing more is read from that connection.
    std::function<void(ConnectionId, std::string line)> line;
    // Once per opened connection: the peer went, it was dropped, or it was closed after sending.
    std::function<void(ConnectionId)> closed;
  };
  struct Limits {
    std::size_t maxLineBytes = 64 * 1024;
    std::size_t maxPendingOutput = 1024 * 1024;  // a peer that reads nothing is dropped beyond it
  };

  // Makes the socket's folder (0755) when missing, removes a stale socket file, binds and listens
  // with the file's mode 0666 (admission is by the peer's credentials, not the file's mode).
  static Result<std::unique_ptr<ServiceSocket>> Listen(const std::string& path, Handlers handlers, Limits limits);
  static Result<std::unique_ptr<ServiceSocket>> Listen(const std::string& path, Handlers handlers) {
    return Listen(path, std::move(handlers), Limits{});
  }
  // Serves a listening socket that the service manager made and handed over (socket activation);
  // its file stays when the service ends.
  static Result<std::unique_ptr<ServiceSocket>> Adopt(int listeningFd, Handlers handlers, Limits limits);
  static Result<std::unique_ptr<ServiceSocket>> Adopt(int listeningFd, Handlers handlers) {
    return Adopt(listeningFd, std::move(handlers), Limits{});
  }

  virtual ~ServiceSocket() = default;
  // Starts the I/O thread.
  virtual void start() = 0;
  // Queues bytes for the connection (dropped when it has gone). Any thread.
  virtual void send(ConnectionId id, std::string bytes) = 0;
  // Reads nothing more, sends what is queued, then closes. Any thread.
  virtual void closeAfterSending(ConnectionId id) = 0;
  // Closes at once, whatever is queued. Any thread.
  virtual void drop(ConnectionId id) = 0;
};

}  // namespace lanshu::platform
