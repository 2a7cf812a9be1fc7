#include "serve.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "serve_files.h"

namespace lanshu::backend {
namespace {

// Workers that are started as connections need them, up to a bound, and a bounded queue of
// accepted connections beyond that. A full queue holds the accepting thread back, so that further
// clients wait in the listen backlog instead of costing memory; the read and idle time-outs free
// every worker within seconds, whatever its client does.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t maxWorkers, std::size_t maxQueued) : m_maxWorkers(maxWorkers), m_maxQueued(maxQueued) {}
  void enqueue(std::function<void()> job) override {
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [this] { return m_jobs.size() < m_maxQueued || m_stopping; });
    m_jobs.push_back(std::move(job));
    if (m_idle < m_jobs.size() && m_threads.size() < m_maxWorkers) {
      // Thread "serve-worker": serves one connection at a time until shutdown, which joins it.
      m_threads.emplace_back([this] { work(); });
      ++m_idle;
    }
    m_ready.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_ready.notify_all();
    m_room.notify_all();
    for (auto& t : m_threads) t.join();
  }

 private:
  void work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_ready.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
      if (m_jobs.empty()) return;  // stopping, and every accepted connection was served
      std::function<void()> job = std::move(m_jobs.front());
      m_jobs.pop_front();
      --m_idle;
      m_room.notify_one();
      lock.unlock();
      job();
      lock.lock();
      ++m_idle;
    }
  }

  const std::size_t m_maxWorkers;
  const std::size_t m_maxQueued;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::condition_variable m_room;
  std::deque<std::function<void()>> m_jobs;
  std::size_t m_idle = 0;  // workers waiting for a job
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace

int Serve(const ServeOptions& options) {
  const int root = ::open(options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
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
  server.new_task_queue = [&options] { return new BoundedPool(options.workers, options.maxQueued); };
  server.set_read_timeout(options.readTimeoutSeconds, 0);
  server.set_write_timeout(options.readTimeoutSeconds, 0);
  server.set_keep_alive_timeout(options.idleTimeoutSeconds);
  // The library listens with a backlog of 5: a burst of connections would see SYNs dropped and
  // wait a second for each retry. The listening socket is noted here and given a deep backlog once
  // bound. SO_REUSEADDR only: a second server on the same port is refused, not load-shared.
  int listening = -1;
  server.set_socket_options([&listening](int fd) {
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = fd;
  });
  // Files only under the folder, walked without following links; no listings. HEAD is answered by
  // the same handler without the body.
  server.Get(R"(/.*)", [root](const httplib::Request& request, httplib::Response& response) {
    auto file = ReadServedFile(root, request.path);
    if (!file) {
      response.status = 404;
      response.set_content("not found\n", "text/plain");
      return;
    }
    response.set_content(std::move(file->bytes), file->contentType.c_str());
  });

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.bind);
  } else if (!server.bind_to_port(options.bind, port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "lanshu-backend: cannot listen on %s:%d\n", options.bind.c_str(), options.port);
    ::close(root);
    return 1;
  }
  if (listening >= 0) ::listen(listening, SOMAXCONN);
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
  ::close(root);
  return 0;
}

}  // namespace lanshu::backend
