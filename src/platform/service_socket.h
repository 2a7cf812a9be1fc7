#pragma once
// Both ends of the service's Unix stream socket: the front ends connect to it; the privileged
// service listens on it, names its peers by their credentials (uid, primary gid, supplementary
// groups), and runs one I/O thread that reads lines and writes answers without blocking, with a
// bounded output buffer per connection.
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

#include "base/byte_stream.h"
#include "base/result.h"

namespace lanshu::platform {

// ---- the front ends' end ----

// The socket the service listens on: $LANSHU_SOCKET when set and not empty, else
// /run/lanshu/lanshud.sock.
std::string ServiceSocketPath();

// Connects to the socket at `path`. On failure the error's code is the errno of the attempt
// (ENOENT: no such socket, ECONNREFUSED: nobody listens, EACCES: this user may not open it) and
// its detail one line naming the path.
Result<std::unique_ptr<ByteStream>> ConnectServiceSocket(const std::string& path);

// A stream over a connected socket that it then owns (tests give one end of a socket pair).
std::unique_ptr<ByteStream> StreamOverSocket(int fd);

// ---- the service's end ----

struct PeerCredentials {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;               // the primary group
  std::vector<std::uint32_t> groups;   // the supplementary groups
  std::int32_t pid = 0;
};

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

  virtual ~ServiceSocket() = default;
  // Starts the I/O thread.
  virtual void start() = 0;
  // Queues bytes for the connection (dropped when it has gone). Any thread.
  virtual void send(ConnectionId id, std::string bytes) = 0;
  // Reads nothing more, sends what is queued, then closes. Any thread.
  virtual void closeAfterSending(ConnectionId id) = 0;
};

}  // namespace lanshu::platform
