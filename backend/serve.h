#pragma once
// lanshu-backend serve: a small static HTTP server for a published tree (GET and HEAD only).

#include <cstddef>
#include <string>

namespace lanshu::backend {

struct ServeOptions {
  std::string dir;
  std::string bind = "127.0.0.1";
  int port = 18080;  // 0: a free port, announced on stdout
  // Connections are served by a pool of at most `workers` threads; beyond that an accepted
  // connection waits in a queue of at most maxQueued. A client that sends nothing for
  // readTimeoutSeconds while its request is due, or keeps an idle connection for
  // idleTimeoutSeconds, loses it, so that slow or idle clients free their worker.
  std::size_t workers = 256;
  std::size_t maxQueued = 256;
  int readTimeoutSeconds = 2;
  int idleTimeoutSeconds = 2;
};

// Serves until SIGINT or SIGTERM; returns the exit code.
int Serve(const ServeOptions& options);

}  // namespace lanshu::backend
