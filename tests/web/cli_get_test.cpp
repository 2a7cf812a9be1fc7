// `lanshu-cli get` against a real local server: a failed request is said on standard error with
// a non-zero exit, never an empty success.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/http_transport.h"
#include "support/backend_process.h"
#include "support/http/test_http_server.h"
#include "support/netns.h"
#include "web/web_client.h"

namespace lanshu::web {
namespace {

using testing::http::Response;
using testing::http::TestHttpServer;

// Finds a loopback port with nobody listening: binding to port 0 lets the kernel pick a free port,
// getsockname reads back which one it chose, and closing the socket leaves that port unused, so a
// connect to it is expected to be refused.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // sin_port is held in network byte order, so ntohs turns it into the number that goes into the
  // URL.
  return ntohs(addr.sin_port);
}

// Runs the built program once per case and checks its exit status and combined output. A 404 still
// exits 0 and prints its empty body, while a refused connection, a redirect loop, an oversized
// body and an unusable URL each exit 1 with one line of text.
TEST(CliGetTest, FailuresAreToldWithANonZeroExit) {
  if (!std::filesystem::exists(testing::kCliProgram)) GTEST_SKIP() << "build lanshu-cli first";
  // The body is one byte past the transport's bound, so /huge has to fail outright rather than
  // come back cut to the bound.
  const std::string huge(platform::kMaxHttpBodyBytes + 1, 'z');
  // The handler captures huge by reference, and huge outlives the server because both are locals
  // of this test.
  TestHttpServer server([&](const std::string& path, const std::string&) {
    if (path == "/loop") return Response(302, "Found", "loop", {"Location: /loop"});
    if (path == "/huge") return Response(200, "OK", huge);
    if (path == "/missing") return Response(404, "Not Found", "");
    return Response(200, "OK", "body bytes");
  });
  ASSERT_TRUE(server.ok());
  struct Case {
    std::string url;
    int exit;
    std::string output;  // what standard output and error hold together
  } cases[] = {
      {server.url("/ok"), 0, "body bytes"},
      {server.url("/missing"), 0, ""},  // an answer is an answer, whatever its status
      {"http://127.0.0.1:" + std::to_string(freePort()) + "/x", 1, ": no response: Couldn't connect to server\n"},
      {server.url("/loop"), 1, ": more than " + std::to_string(kMaxRedirects) + " redirects\n"},
      {server.url("/huge"), 1, ": body over the size bound of 64 MiB\n"},
      {"http:///nohost", 1, ": not a URL that can be requested\n"},
  };
  // On failure the expected text is the program prefix, then "get" and the URL, then the case's
  // tail, which is why every failing tail in the table starts with ": ".
  for (const auto& c : cases) {
    std::string output;
    EXPECT_EQ(testing::runCommand({testing::kCliProgram, "get", c.url}, &output), c.exit) << c.url;
    if (c.exit == 0) {
      EXPECT_EQ(output, c.output) << c.url;
    } else {
      EXPECT_EQ(output, "lanshu-cli: get " + c.url + c.output) << c.url;
    }
  }
}

// A server that promises 100 bytes, sends 10 and closes the connection.
TEST(CliGetTest, ACutTransferIsAFailure) {
  if (!std::filesystem::exists(testing::kCliProgram)) GTEST_SKIP() << "build lanshu-cli first";
  // The listener is built by hand instead of with TestHttpServer because the reply has to lie
  // about its length; SOCK_CLOEXEC keeps the descriptor from leaking into the child program.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // The socket was bound to port 0, so getsockname is what tells the test which port to put in the
  // URL; listen has already run, so a connect to that port is accepted.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::thread server([listener] {  // one connection, then done; joined below
    // accept blocks until the program connects. If accept fails, the thread just returns, so the
    // join below still completes.
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    // The request is read once and its contents are ignored; the read only lets the client finish
    // sending before the reply goes out.
    char request[4096];
    (void)::read(fd, request, sizeof request);
    // The header promises 100 bytes but only 10 follow, so closing here leaves the client 90 bytes
    // short.
    const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
    (void)::write(fd, cut.data(), cut.size());
    ::close(fd);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/cut";
  std::string output;
  // A cut transfer has to give exit 1 and the transport's error text after the URL, not exit 0
  // with the 10 bytes that did arrive.
  EXPECT_EQ(testing::runCommand({testing::kCliProgram, "get", url}, &output), 1);
  EXPECT_EQ(output, "lanshu-cli: get " + url + ": Transferred a partial file\n");
  // By the time runCommand returns, the thread has accepted, replied and closed, so this join does
  // not wait.
  server.join();
  ::close(listener);
}

}  // namespace
}  // namespace lanshu::web
