/*
 * Serves HTTP or HTTPS on loopback for tests. The constructor loads the TLS files, binds the
 * socket, reads back the real port and starts an accept thread, which starts one thread per
 * connection and keeps the connection's descriptor in a list under the mutex. Each connection
 * thread reads a head up to the blank line and then Content-Length more bytes, records the raw
 * request, asks the handler for the response and writes it, optionally one byte at a time or
 * closing afterwards. The destructor sets the stop flag, wakes and joins the accept thread, shuts
 * every live connection and joins their threads.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace lanshu::testing::http {
namespace {

struct Stream {
  int fd;
  SSL* ssl;
  // SSL_read and read both return a byte count, 0 or a negative value. serve treats anything at or
  // below 0 as the end of the connection.
  long read(char* buffer, int size) { return ssl ? SSL_read(ssl, buffer, size) : ::read(fd, buffer, size); }
  bool writeAll(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // Chunks are at most 65536 bytes (1 << 16), which keeps each size within the int that
      // SSL_write takes.
      const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - sent, 1 << 16));
      const long n =
          ssl ? SSL_write(ssl, data.data() + sent, chunk) : ::send(fd, data.data() + sent, chunk, MSG_NOSIGNAL);
      // A partial write advances sent by n and loops again. Zero or a negative value means the
      // peer is gone.
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
};

std::size_t contentLength(const std::string& head) {
  std::string lower = head;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A lowered copy makes the header name match in any case. The leading "\r\n" requires the header
  // to start a line, which always holds because the request line comes first.
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of "\r\ncontent-length:", so strtoul starts right after the colon and skips
  // the spaces before the digits. With no such header the body length is 0.
  return static_cast<std::size_t>(std::strtoul(head.c_str() + at + 17, nullptr, 10));
}

// Runs argv without a shell, its output discarded; true when it exits 0.
bool run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // waitpid is retried only when a signal interrupted it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal and a nonzero exit both count as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TestHttpServer::TestHttpServer(Handler handler, std::optional<TlsFiles> tls, int port) : m_handler(std::move(handler)) {
  // A client that walks away (a refused certificate, say) must not end the test process when the
  // TLS layer writes its alert to the closed socket.
  ::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // If creating the context or loading the chain or the key fails, m_sslContext stays null and
    // no socket is made, so ok() reports false.
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls->certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      if (ctx) SSL_CTX_free(ctx);
      return;
    }
    m_sslContext = ctx;
  }
  m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const int one = 1;
  socklen_t len = sizeof addr;
  // SO_REUSEADDR lets a fixed port be bound again right after an earlier server on it has closed.
  if (m_listenFd >= 0) ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listenFd, 64) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
    return;
  }
  m_port = ntohs(addr.sin_port);
  // The accept thread starts last, after m_listenFd and m_port are set.
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  // The flag is set before the shutdown, so whatever accept4 returns next, an error or one last
  // connection, ends the loop.
  m_stopping = true;
  if (m_listenFd >= 0) ::shutdown(m_listenFd, SHUT_RDWR);
  if (m_acceptThread.joinable()) m_acceptThread.join();
  {
    std::lock_guard lock(m_mutex);
    // Shutting each live connection wakes its thread from read or write so the joins below end.
    // The lock keeps serve from closing and erasing a descriptor during this pass.
    for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
  }
  // No lock is needed here because the accept thread, the only one adding threads, has already
  // been joined.
  for (auto& t : m_workers) t.join();
  if (m_listenFd >= 0) ::close(m_listenFd);
  if (m_sslContext) SSL_CTX_free(static_cast<SSL_CTX*>(m_sslContext));
}

std::string TestHttpServer::url(const std::string& path) const {
  return std::string(m_sslContext ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> TestHttpServer::requests() const {
  std::lock_guard lock(m_mutex);
  // Returns a copy taken under the lock, since connection threads append concurrently.
  return m_requests;
}

// Thread "test-http-accept": accepts connections until the server ends.
void TestHttpServer::acceptLoop() {
  for (;;) {
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 || m_stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    // Guards m_connections against serve threads that erase their own descriptor at the same
    // moment.
    std::lock_guard lock(m_mutex);
    m_connections.push_back(fd);
    m_workers.emplace_back([this, fd] { serve(fd); });
  }
}

// Thread "test-http-conn": one per connection, request after request.
void TestHttpServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (m_sslContext) {
    ssl = SSL_new(static_cast<SSL_CTX*>(m_sslContext));
    SSL_set_fd(ssl, fd);
    // A failed handshake ends the connection without recording a request.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      std::lock_guard lock(m_mutex);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      std::erase(m_connections, fd);
      return;
    }
  }
  Stream stream{fd, ssl};
  std::string pending;
  char buffer[16384];
  for (;;) {
    std::size_t headEnd;
    // Reads until a whole head is buffered. Bytes past the blank line stay in pending as the body
    // or the next request.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
      const long n = stream.read(buffer, sizeof buffer);
      if (n <= 0) goto done;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    {
      // Example: a head whose "\r\n\r\n" starts at offset 100, with Content-Length 5, gives 100 +
      // 4 + 5 = 109 bytes in total.
      const std::size_t total = headEnd + 4 + contentLength(pending.substr(0, headEnd + 2));
      while (pending.size() < total) {
        const long n = stream.read(buffer, sizeof buffer);
        if (n <= 0) goto done;
        pending.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string raw = pending.substr(0, total);
      // Leftover bytes belong to the next keep-alive request on this connection.
      pending.erase(0, total);
      const std::size_t sp1 = raw.find(' ');
      const std::size_t sp2 = raw.find(' ', sp1 + 1);
      // The path is the text between the first two spaces, e.g. "/a" from "GET /a HTTP/1.1".
      const std::string path = sp1 == std::string::npos ? "" : raw.substr(sp1 + 1, sp2 - sp1 - 1);
      {
        std::lock_guard lock(m_mutex);
        // The request is recorded before the handler runs, so requests() already lists one whose
        // answer is still being written.
        m_requests.push_back(raw);
      }
      const std::string response = m_handler(path, raw);
      if (m_trickleMs > 0) {
        for (char byte : response) {
          // Checking the stop flag between bytes spares the destructor from waiting out a whole
          // trickled response.
          if (m_stopping || !stream.writeAll(std::string(1, byte))) goto done;
          std::this_thread::sleep_for(std::chrono::milliseconds(m_trickleMs));
        }
      } else if (!stream.writeAll(response)) {
        goto done;
      }
      // Closing after one response drops any requests still pending on this keep-alive connection.
      if (m_closeAfterResponse) goto done;
    }
  }
done:
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  // Closed under the lock, so that the destructor never shuts down a number that was reused.
  std::lock_guard lock(m_mutex);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  std::erase(m_connections, fd);
}

std::string Response(int status, const std::string& reason, const std::string& body,
                     const std::vector<std::string>& headerLines) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& line : headerLines) out += line + "\r\n";
  // Content-Length always comes from body.size() and follows the caller's header lines.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

TestCertificate::TestCertificate() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lanshu-cert-XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure m_dir stays empty, ok() is false and the
  // destructor removes nothing.
  if (!::mkdtemp(pattern.data())) return;  // mode 0700
  m_dir = pattern;
  m_ok = run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", m_dir + "/key.pem", "-out", m_dir + "/cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1",
              "-addext", "subjectAltName=IP:127.0.0.1"});
}

TestCertificate::~TestCertificate() {
  if (!m_dir.empty()) {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_dir, ec);
  }
}

}  // namespace lanshu::testing::http
