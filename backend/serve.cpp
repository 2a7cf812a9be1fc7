#include "serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "serve_files.h"

namespace lanshu::backend {
namespace {

using Clock = std::chrono::steady_clock;

// A connection keeps at most this many requests; the last answer closes it.
constexpr int kRequestsPerConnection = 100;
// After a refusal the server reads and drops what the client still sends for this long, so that
// the answer reaches it before the connection goes (closing with unread input would reset it).
constexpr auto kLingerAfterRefusal = std::chrono::seconds(1);

// httplib parses and answers one request from any stream; its own accepting loop, which gives a
// worker to every connection and bounds only each single read, is not used.
class FileHandlers final : public httplib::Server {
 public:
  using httplib::Server::process_request;
};

struct Connection {
  int fd = -1;
  std::string peer;              // the client's address, for the per-address cap
  std::string input;             // received and not yet answered
  std::size_t requestBytes = 0;  // the first whole request in input, once it is in
  Clock::time_point deadline;    // for the whole next request, or the end of a refusal's linger
  bool refused = false;          // answered with an error; lingering until closed
  int served = 0;
};

// What the head at the start of `input` asks for: 0 while it is incomplete, 200 with
// `requestBytes` once the whole request (head and any body) is in, or the status of a refusal.
int inspectRequest(std::string_view input, const ServeOptions& options, std::size_t* requestBytes) {
  const std::size_t end = input.find("\r\n\r\n");
  if (end == std::string_view::npos) return input.size() > options.maxHeadBytes ? 431 : 0;
  const std::size_t headBytes = end + 4;
  if (headBytes > options.maxHeadBytes) return 431;
  const std::string_view head = input.substr(0, end + 2);
  const std::string_view method = head.substr(0, head.find(' '));
  const bool bodiless = method == "GET" || method == "HEAD";

  bool chunked = false;
  bool lengthSeen = false;
  std::uint64_t length = 0;
  for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
    const std::size_t lineEnd = head.find("\r\n", at);
    const std::string_view line = head.substr(at, lineEnd - at);
    at = lineEnd + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (name == "transfer-encoding") {
      chunked = true;
    } else if (name == "content-length") {
      std::uint64_t parsed = 0;
      const auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      if (value.empty() || error != std::errc() || ptr != value.data() + value.size()) return 400;
      if (lengthSeen && parsed != length) return 400;
      lengthSeen = true;
      length = parsed;
    }
  }
  // The server only serves files: a body is never read in bulk, and GET and HEAD take none.
  if (bodiless && (chunked || length > 0)) return 400;
  if (chunked) return 411;
  if (length > options.maxBodyBytes) return 413;
  *requestBytes = headBytes + static_cast<std::size_t>(length);
  return input.size() >= *requestBytes ? 200 : 0;
}

const char* reasonOf(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    default:
      return "Request Header Fields Too Large";  // 431
  }
}

std::string addressText(const sockaddr_storage& address, int* port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    if (port) *port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    if (port) *port = ntohs(v6.sin6_port);
  }
  return text;
}

// One whole request already received, given to httplib; its answer is written to the socket with
// a bound on how long a write may make no progress.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(Connection& connection, int writeTimeoutSeconds)
      : m_connection(connection), m_writeTimeoutMs(writeTimeoutSeconds * 1000) {}

  bool failed() const { return m_failed; }

  bool is_readable() const override { return m_read < m_connection.requestBytes; }
  bool is_writable() const override { return !m_failed && waitWritable(); }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t n = std::min(size, m_connection.requestBytes - m_read);
    std::copy_n(m_connection.input.data() + m_read, n, ptr);
    m_read += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (!m_failed && done < size) {
      const ssize_t n = ::send(m_connection.fd, ptr + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable()) {
        continue;
      } else {
        m_failed = true;
      }
    }
    return m_failed ? -1 : static_cast<ssize_t>(done);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_connection.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ip = addressText(address, &port);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_connection.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ip = addressText(address, &port);
    }
  }
  socket_t socket() const override { return m_connection.fd; }

 private:
  bool waitWritable() const {
    pollfd p{m_connection.fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, m_writeTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (p.revents & POLLOUT);
  }

  Connection& m_connection;
  const int m_writeTimeoutMs;
  std::size_t m_read = 0;
  bool m_failed = false;
};

// One thread ("serve-gather", the caller of run) accepts connections and gathers each one's
// request without blocking; whole requests go to worker threads ("serve-worker", started as
// needed up to a bound), which answer and give a kept connection back. A client that sends slowly
// or not at all costs a slot of the caps until its deadline, never a worker.
class StaticServer {
 public:
  StaticServer(const ServeOptions& options, int root) : m_options(options) {
    m_handlers.set_payload_max_length(options.maxBodyBytes);
    // Files only under the folder, walked without following links; no listings. HEAD is answered
    // by the same handler without the body.
    m_handlers.Get(R"(/.*)", [root](const httplib::Request& request, httplib::Response& response) {
      auto file = ReadServedFile(root, request.path);
      if (!file) {
        response.status = 404;
        response.set_content("not found\n", "text/plain");
        return;
      }
      response.set_content(std::move(file->bytes), file->contentType.c_str());
    });
  }
  ~StaticServer() {
    for (int fd : {m_listening, m_wake[0], m_wake[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // The port listened on, or -1.
  int listen() {
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(m_options.bind.c_str(), std::to_string(m_options.port).c_str(), &hints, &found) != 0) {
      return -1;
    }
    for (addrinfo* a = found; a && m_listening < 0; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0) continue;
      // SO_REUSEADDR only: a second server on the same port is refused, not load-shared.
      const int yes = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
        m_listening = fd;
      } else {
        ::close(fd);
      }
    }
    ::freeaddrinfo(found);
    if (m_listening < 0) return -1;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&address), &length);
    int port = -1;
    addressText(address, &port);
    return port;
  }

  // Serves until stop(); joins every worker and closes every connection before it returns.
  void run() {
    std::vector<std::unique_ptr<Connection>> waiting;
    std::vector<pollfd> polled;
    while (!m_stopping) {
      std::vector<std::unique_ptr<Connection>> returned;
      {
        std::lock_guard lock(m_mutex);
        returned.swap(m_returned);
      }
      auto now = Clock::now();
      // A kept connection may already hold its next request.
      for (auto& c : returned) {
        step(c, now);
        if (c) waiting.push_back(std::move(c));
      }

      polled.assign({{m_listening, POLLIN, 0}, {m_wake[0], POLLIN, 0}});
      auto next = now + std::chrono::seconds(1);
      for (const auto& c : waiting) {
        polled.push_back({c->fd, POLLIN, 0});
        next = std::min(next, c->deadline);
      }
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      if (::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0))) < 0 && errno != EINTR) {
        break;
      }
      now = Clock::now();
      if (polled[1].revents) {
        char drain[64];
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }
      }
      for (std::size_t i = 0; i + 2 < polled.size(); ++i) {
        if (polled[i + 2].revents) receive(waiting[i], now);
      }
      for (auto& c : waiting) {
        if (c && c->deadline <= now) close(std::move(c));
      }
      std::erase(waiting, nullptr);
      if (polled[0].revents & POLLIN) accept(waiting, now);
    }
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& t : m_workers) t.join();
    for (auto& c : waiting) close(std::move(c));
    for (auto& c : m_jobs) close(std::move(c));
    for (auto& c : m_returned) close(std::move(c));
  }

  // Any thread; run() returns soon after.
  void stop() {
    m_stopping = true;
    (void)::write(m_wake[1], "x", 1);
  }

 private:
  void accept(std::vector<std::unique_ptr<Connection>>& waiting, Clock::time_point now) {
    for (int i = 0; i < 64; ++i) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      const int fd =
          ::accept4(m_listening, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string peer = addressText(address, nullptr);
      {
        std::lock_guard lock(m_mutex);
        const auto slot = m_perAddress.find(peer);
        const std::size_t held = slot == m_perAddress.end() ? 0 : slot->second;
        if (m_connections < m_options.maxConnections && held < m_options.maxConnectionsPerAddress) {
          ++m_connections;
          ++m_perAddress[peer];
          auto c = std::make_unique<Connection>();
          c->fd = fd;
          c->peer = std::move(peer);
          c->deadline = now + std::chrono::seconds(m_options.requestTimeoutSeconds);
          waiting.push_back(std::move(c));
          continue;
        }
      }
      ::close(fd);  // over a cap: closed at once
    }
  }

  void receive(std::unique_ptr<Connection>& c, Clock::time_point now) {
    char buffer[16 * 1024];
    const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
      close(std::move(c));
      return;
    }
    if (c->refused) return;  // dropped
    c->input.append(buffer, static_cast<std::size_t>(n));
    step(c, now);
  }

  // Hands a whole request to a worker, refuses a bad one, or leaves c waiting for more.
  void step(std::unique_ptr<Connection>& c, Clock::time_point now) {
    if (!c || c->refused) return;
    const int status = inspectRequest(c->input, m_options, &c->requestBytes);
    if (status == 0) return;
    if (status == 200) {
      dispatch(std::move(c));
      return;
    }
    char answer[160];
    const int length =
        std::snprintf(answer, sizeof answer, "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status,
                      reasonOf(status));
    (void)::send(c->fd, answer, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c->fd, SHUT_WR);
    c->refused = true;
    c->input.clear();
    c->input.shrink_to_fit();
    c->deadline = now + kLingerAfterRefusal;
  }

  void dispatch(std::unique_ptr<Connection> c) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(c));
    if (m_idle < m_jobs.size() && m_workers.size() < m_options.workers) {
      // Thread "serve-worker": answers whole requests until the server stops, which joins it.
      m_workers.emplace_back([this] { work(); });
      ++m_idle;
    }
    m_ready.notify_one();
  }

  void work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_ready.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
      if (m_stopping) return;  // connections still queued are closed by run()
      std::unique_ptr<Connection> c = std::move(m_jobs.front());
      m_jobs.pop_front();
      --m_idle;
      lock.unlock();
      const bool keep = answer(*c);
      lock.lock();
      ++m_idle;
      if (keep && !m_stopping) {
        m_returned.push_back(std::move(c));
        (void)::write(m_wake[1], "x", 1);
      } else {
        closeLocked(*c);
      }
    }
  }

  // Answers the first request of c; whether the connection is kept for another.
  bool answer(Connection& c) {
    RequestStream stream(c, m_options.writeTimeoutSeconds);
    const bool last = ++c.served >= kRequestsPerConnection;
    bool clientCloses = false;
    const bool answered = m_handlers.process_request(stream, last, clientCloses, nullptr);
    c.input.erase(0, c.requestBytes);
    c.requestBytes = 0;
    c.deadline = Clock::now() + std::chrono::seconds(m_options.requestTimeoutSeconds);
    return answered && !stream.failed() && !clientCloses && !last;
  }

  void close(std::unique_ptr<Connection> c) {
    std::lock_guard lock(m_mutex);
    closeLocked(*c);
  }
  void closeLocked(Connection& c) {
    ::close(c.fd);
    --m_connections;
    const auto slot = m_perAddress.find(c.peer);
    if (slot != m_perAddress.end() && --slot->second == 0) m_perAddress.erase(slot);
  }

  const ServeOptions& m_options;
  FileHandlers m_handlers;
  int m_listening = -1;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_stopping = false;

  std::mutex m_mutex;  // guards everything below
  std::condition_variable m_ready;
  std::deque<std::unique_ptr<Connection>> m_jobs;       // whole requests for the workers
  std::vector<std::unique_ptr<Connection>> m_returned;  // kept connections back from the workers
  std::map<std::string, std::size_t> m_perAddress;
  std::size_t m_connections = 0;
  std::size_t m_idle = 0;  // workers waiting for a job
  std::vector<std::thread> m_workers;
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

  int code = 0;
  {
    StaticServer server(options, root);
    const int port = server.listen();
    if (port < 0) {
      std::fprintf(stderr, "lanshu-backend: cannot listen on %s:%d\n", options.bind.c_str(), options.port);
      code = 1;
    } else {
      std::printf("serving %s on http://%s:%d\n", options.dir.c_str(), options.bind.c_str(), port);
      std::fflush(stdout);
      // Thread "backend-signals": waits for a stop signal and ends the serving loop.
      std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
      });
      server.run();
      // The loop also ends when polling fails; wake the stopper in that case.
      pthread_kill(stopper.native_handle(), SIGTERM);
      stopper.join();
    }
  }
  ::close(root);
  return code;
}

}  // namespace lanshu::backend
