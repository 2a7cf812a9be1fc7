#pragma once
// A local HTTP(S) server for tests: listens on 127.0.0.1 at a free port, records the raw bytes
// of every request, and answers each with the raw response bytes that the test's handler gives.
// Keep-alive connections are served request after request; with TLS the server presents the
// given certificate (see MakeTestCertificate).

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lanshu::testing::http {

// Gets the request path and its raw bytes; returns the raw response (status line, headers, body).
using Handler = std::function<std::string(const std::string& path, const std::string& rawRequest)>;

struct TlsFiles {
  std::string certFile;
  std::string keyFile;
};

class TestHttpServer {
 public:
  // Binds 127.0.0.1:port (0: a free port chosen by the system) in the calling thread's network
  // namespace.
  explicit TestHttpServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt, int port = 0);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool ok() const { return m_listenFd >= 0; }
  int port() const { return m_port; }
  // "http://127.0.0.1:PORT" + path (https with TLS).
  std::string url(const std::string& path) const;
  std::vector<std::string> requests() const;
  // Hostile servers: each response sent one byte at a time with this pause after each byte (0: at
  // once), and the connection closed after each response (a body shorter than it says ends there).
  void setTrickle(std::chrono::milliseconds pausePerByte) { m_trickleMs = pausePerByte.count(); }
  void setCloseAfterResponse(bool close) { m_closeAfterResponse = close; }

 private:
  void acceptLoop();
  void serve(int fd);

  Handler m_handler;
  void* m_sslContext = nullptr;
  int m_listenFd = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<long long> m_trickleMs{0};
  std::atomic<bool> m_closeAfterResponse{false};
  std::thread m_acceptThread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::vector<int> m_connections;
  std::vector<std::thread> m_workers;
};

// A raw response with Content-Length, the given extra header lines (each without "\r\n") and body.
std::string Response(int status, const std::string& reason, const std::string& body,
                     const std::vector<std::string>& headerLines = {});

// A self-signed certificate for 127.0.0.1 (its own authority) and its key, written with the openssl
// command into a fresh private folder under the system's temporary directory.
class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;
  bool ok() const { return m_ok; }
  TlsFiles files() const { return {m_dir + "/cert.pem", m_dir + "/key.pem"}; }
  std::string authorityFile() const { return m_dir + "/cert.pem"; }

 private:
  std::string m_dir;
  bool m_ok = false;
};

}  // namespace lanshu::testing::http
