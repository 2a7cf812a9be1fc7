#include "serve.h"

#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <thread>

namespace lanshu::backend {

int Serve(const ServeOptions& options) {
  if (!std::filesystem::is_directory(options.dir)) {
    std::fprintf(stderr, "lanshu-backend: %s is not a folder\n", options.dir.c_str());
    return 1;
  }
  // SIGINT/SIGTERM are taken by a waiting thread, so that the server stops cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  httplib::Server server;
  // The mount point maps paths onto files under the folder only (no "..", no listings).
  if (!server.set_mount_point("/", options.dir)) {
    std::fprintf(stderr, "lanshu-backend: cannot serve %s\n", options.dir.c_str());
    return 1;
  }
  server.set_file_extension_and_mimetype_mapping("txt", "text/plain");
  server.set_file_extension_and_mimetype_mapping("ico", "image/x-icon");
  server.set_file_extension_and_mimetype_mapping("bmp", "image/bmp");

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.bind);
  } else if (!server.bind_to_port(options.bind, port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "lanshu-backend: cannot listen on %s:%d\n", options.bind.c_str(), options.port);
    return 1;
  }
  std::printf("serving %s on http://%s:%d\n", options.dir.c_str(), options.bind.c_str(), port);
  std::fflush(stdout);

  // Thread "backend-signals": waits for a stop signal and ends the listening loop.
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  server.listen_after_bind();
  // The loop also ends when listening fails; wake the stopper in that case.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}

}  // namespace lanshu::backend
