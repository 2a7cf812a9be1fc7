#pragma once
// lanshu-backend serve: a small static HTTP server for a published tree (GET and HEAD only).

#include <cstddef>
#include <string>

namespace lanshu::backend {

struct ServeOptions {
  std::string dir;
  std::string bind = "127.0.0.1";
  int port = 18080;  // 0: a free port, announced on stdout
  // One thread gathers every connection's request; only whole requests go to the `workers`
  // threads, so a slow or silent client never holds a worker while it sends. A client has
  // requestTimeoutSeconds from connecting (or from its previous answer) to send a whole request,
  // else it loses the connection; an answer that makes no progress for writeTimeoutSeconds ends it.
  std::size_t workers = 32;
  std::size_t maxConnections = 512;           // all clients together; more are closed at once
  std::size_t maxConnectionsPerAddress = 32;  // one client address; more are closed at once
  int requestTimeoutSeconds = 3;
  int writeTimeoutSeconds = 2;
  std::size_t maxHeadBytes = 16 * 1024;  // request line and headers
  std::size_t maxBodyBytes = 4 * 1024;   // GET and HEAD take none at all
};

// Serves until SIGINT or SIGTERM; returns the exit code.
int Serve(const ServeOptions& options);

}  // namespace lanshu::backend
