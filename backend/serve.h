#pragma once
// lanshu-backend serve: a small static HTTP server for a published tree (GET and HEAD only).

#include <string>

namespace lanshu::backend {

struct ServeOptions {
  std::string dir;
  std::string bind = "127.0.0.1";
  int port = 18080;  // 0: a free port, announced on stdout
};

// Serves until SIGINT or SIGTERM; returns the exit code.
int Serve(const ServeOptions& options);

}  // namespace lanshu::backend
