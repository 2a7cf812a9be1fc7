// The substitute back end against hostile trees and clients: symbolic links never take publish or
// serve out of their folders, a promised request body is refused unread, and idle, slow or many
// connections from one address never stop serve from answering others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "platform/http_transport.h"
#include "support/backend_process.h"
#include "support/netns.h"
#include "support/scratch_dir.h"
#include "web/http_get.h"

namespace lanshu::web {
namespace {
namespace fs = std::filesystem;
using testing::ServeProcess;

const std::string kDemo = LANSHU_SOURCE_DIR "/backend/demo";

class BackendHardeningTest : public ::testing::Test {
 protected:
  // The program's GET through this test's stack.
  std::string HttpGet(const std::string& url) { return web::HttpGet(*m_http, url); }
  std::shared_ptr<HttpTransport> m_http = platform::MakeHttpTransport();
  void SetUp() override {
    if (!fs::exists(testing::kBackendProgram)) GTEST_SKIP() << "build lanshu-backend first";
    testing::writeFile(m_work / "outside.txt", "outside\n");
    fs::create_directories(m_work / "elsewhere");
  }
  int publish(const fs::path& src, const fs::path& dst, std::string* output) {
    return testing::runCommand({testing::kBackendProgram, "publish", src.string(), dst.string()}, output);
  }
  fs::path copyOfDemo() {
    const fs::path src = m_work / "src";
    fs::copy(kDemo, src, fs::copy_options::recursive);
    return src;
  }
  testing::ScratchDir m_work;
};

TEST_F(BackendHardeningTest, PublishReadsNoSourceThroughALinkOutOfTheSourceFolder) {
  struct Case {
    const char* name;
    std::string link;    // made in the source copy, pointing at the outside file
    std::string target;  // where it points
    std::string where;   // what the refusal names
  } cases[] = {
      {"static file", "static/leak.txt", m_work / "outside.txt", "static/leak.txt: "},
      {"icon", "icons/xinghai.png", m_work / "outside.txt", "icons/xinghai.png: "},
      {"route list", "routes/mori.txt", m_work / "outside.txt", "routes/mori.txt: "},
  };
  for (const auto& c : cases) {
    const fs::path src = copyOfDemo();
    fs::remove(src / c.link);
    fs::create_symlink(c.target, src / c.link);
    std::string output;
    EXPECT_NE(publish(src, m_work / "tree", &output), 0) << c.name;
    EXPECT_NE(output.find(c.where), std::string::npos) << output;
    EXPECT_NE(output.find("out of the source folder"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(m_work / "tree")) << c.name;
    fs::remove_all(src);
  }
  // A link that stays inside the source folder is an ordinary source.
  const fs::path src = copyOfDemo();
  fs::remove(src / "icons/mori.gif");
  fs::create_symlink("huangye.gif", src / "icons/mori.gif");
  std::string output;
  EXPECT_EQ(publish(src, m_work / "tree", &output), 0) << output;
  EXPECT_EQ(testing::readFile(m_work / "tree/m/icon/mori.gif"), testing::readFile(src / "icons/huangye.gif"));
}

TEST_F(BackendHardeningTest, PublishWritesNothingThroughALinkInTheDestination) {
  const fs::path src = copyOfDemo();
  const fs::path dst = m_work / "tree";
  fs::create_directories(dst / "m");
  // A file of the tree that is a link elsewhere: replaced by the published file, never written through.
  fs::create_symlink(m_work / "outside.txt", dst / "m/gamelist.txt");
  std::string output;
  ASSERT_EQ(publish(src, dst, &output), 0) << output;
  EXPECT_FALSE(fs::is_symlink(dst / "m/gamelist.txt"));
  EXPECT_NE(testing::readFile(dst / "m/gamelist.txt"), "outside\n");
  EXPECT_EQ(testing::readFile(m_work / "outside.txt"), "outside\n");
  // A folder of the tree that is a link elsewhere: refused, nothing lands there.
  fs::remove_all(dst / "m/route");
  fs::create_symlink(m_work / "elsewhere", dst / "m/route");
  EXPECT_NE(publish(src, dst, &output), 0);
  EXPECT_NE(output.find("m/route"), std::string::npos) << output;
  EXPECT_TRUE(fs::is_empty(m_work / "elsewhere"));
}

TEST_F(BackendHardeningTest, ServeFollowsNoLinkOutOfItsFolder) {
  const fs::path tree = m_work / "tree";
  std::string output;
  ASSERT_EQ(publish(kDemo, tree, &output), 0) << output;
  fs::create_symlink(m_work / "outside.txt", tree / "leak.txt");
  fs::create_symlink(m_work.path(), tree / "work");
  fs::create_symlink("online.txt", tree / "alias.txt");  // inside, but a link all the same
  ServeProcess server(tree.string());
  ASSERT_FALSE(server.base().empty());
  EXPECT_EQ(HttpGet(server.base() + "/online.txt"), "ok\n");
  for (const char* path : {"/leak.txt", "/work/outside.txt", "/alias.txt", "/../outside.txt", "/m/../../outside.txt"}) {
    EXPECT_EQ(HttpGet(server.base() + path), "not found\n") << path;
  }
}

// A connection that is open and sends nothing (or half a request line) holds nothing of the server
// but its slot until the request deadline. `from` is the loopback source address: the server caps
// connections per client address, so floods come from one address and the measured request from
// another.
int openIdleConnection(int port, const std::string& firstBytes, const char* from = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  if (!firstBytes.empty()) (void)::write(fd, firstBytes.data(), firstBytes.size());
  return fd;
}

// Everything the server sends on fd until it closes the connection or `within` passes; `closed`
// tells which.
std::string readUntilClosed(int fd, std::chrono::milliseconds within, bool* closed) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + within;
  std::string got;
  *closed = false;
  for (;;) {
    const auto left =
        std::max<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count(), 0);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
      if (left == 0) return got;
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      *closed = true;
      return got;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// The server process started by ServeProcess: the child of this process that runs the program.
pid_t serverPid() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) != fs::path(testing::kBackendProgram)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    pid_t parent = 0;
    stat >> pid >> comm >> state >> parent;
    if (parent == ::getpid()) return std::stoi(name);
  }
  return -1;
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(BackendHardeningTest, ServeAnswersWhileManyConnectionsIdle) {
  const fs::path tree = m_work / "tree";
  std::string output;
  ASSERT_EQ(publish(kDemo, tree, &output), 0) << output;
  ServeProcess server(tree.string());
  ASSERT_FALSE(server.base().empty());
  using Clock = std::chrono::steady_clock;
  for (const int idle : {8, 64, 200, 400}) {
    std::vector<int> connections;
    for (int i = 0; i < idle; ++i) {
      connections.push_back(openIdleConnection(server.port(), i % 2 ? "GET /onl" : "", "127.0.0.2"));
    }
    const auto start = Clock::now();
    EXPECT_EQ(HttpGet(server.base() + "/online.txt"), "ok\n") << idle << " idle connections";
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)) << idle << " idle connections";
    for (int fd : connections) {
      if (fd >= 0) ::close(fd);
    }
  }
  // The server ends an idle connection of its own accord.
  const int fd = openIdleConnection(server.port(), "");
  ASSERT_GE(fd, 0);
  bool closed = false;
  const auto start = Clock::now();
  EXPECT_EQ(readUntilClosed(fd, std::chrono::seconds(10), &closed), "");
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  ::close(fd);
}

TEST_F(BackendHardeningTest, ServeRefusesARequestBodyAtOnceWithoutReadingIt) {
  const fs::path tree = m_work / "tree";
  std::string output;
  ASSERT_EQ(publish(kDemo, tree, &output), 0) << output;
  ServeProcess server(tree.string());
  ASSERT_FALSE(server.base().empty());
  const pid_t pid = serverPid();
  ASSERT_GT(pid, 0);
  const long before = residentKiB(pid);
  struct Case {
    const char* head;
    const char* status;
  } cases[] = {
      {"GET /online.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1099511627776\r\n\r\n", "HTTP/1.1 400"},
      {"HEAD /online.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1099511627776\r\n\r\n", "HTTP/1.1 400"},
      {"GET /online.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789", "HTTP/1.1 400"},
      {"GET /online.txt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10000000000\r\n", "HTTP/1.1 400"},
      {"POST /online.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1099511627776\r\n\r\n", "HTTP/1.1 413"},
      {"POST /online.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n", "HTTP/1.1 413"},
      {"GET /online.txt HTTP/1.1\r\nHost: x\r\nContent-Length: lots\r\n\r\n", "HTTP/1.1 400"},
  };
  using Clock = std::chrono::steady_clock;
  for (const auto& c : cases) {
    const int fd = openIdleConnection(server.port(), c.head);
    ASSERT_GE(fd, 0);
    // A client that streams the promised body keeps sending while it waits.
    const std::string filler(64 * 1024, 'x');
    (void)::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    const auto start = Clock::now();
    bool closed = false;
    const std::string answer = readUntilClosed(fd, std::chrono::seconds(5), &closed);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.head << answer;
    EXPECT_TRUE(closed) << c.head;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << c.head;
    ::close(fd);
  }
  EXPECT_LT(residentKiB(pid) - before, 32 * 1024) << "KiB grown";
  // An empty body is no body; the server still answers.
  const int fd = openIdleConnection(server.port(),
                                    "GET /online.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                                    "Connection: close\r\n\r\n");
  bool closed = false;
  const std::string answer = readUntilClosed(fd, std::chrono::seconds(5), &closed);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\n\r\nok\n"), std::string::npos) << answer;
  ::close(fd);
  // Requests sent back to back on one kept connection are each answered, in order.
  const int kept = openIdleConnection(server.port(),
                                      "GET /online.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                                      "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string both = readUntilClosed(kept, std::chrono::seconds(5), &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(both.rfind("HTTP/1.1 200", 0), 0u) << both;
  EXPECT_NE(both.find("ok\nHTTP/1.1 404"), std::string::npos) << both;
  ::close(kept);
}

TEST_F(BackendHardeningTest, ServeClosesAConnectionWhoseHeaderDribbles) {
  const fs::path tree = m_work / "tree";
  std::string output;
  ASSERT_EQ(publish(kDemo, tree, &output), 0) << output;
  ServeProcess server(tree.string());
  ASSERT_FALSE(server.base().empty());
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const int fd = openIdleConnection(server.port(), "GET /online.txt HTTP/1.1\r\n");
  ASSERT_GE(fd, 0);
  // One header byte every 100 ms, never the end of the header, for at most 20 s.
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    const char byte = i % 40 == 39 ? '\n' : 'a';
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
    readUntilClosed(fd, std::chrono::milliseconds(100), &closed);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  ::close(fd);
}

TEST_F(BackendHardeningTest, ServeAnswersPromptlyWhileOneAddressHoldsManySlowConnections) {
  const fs::path tree = m_work / "tree";
  std::string output;
  ASSERT_EQ(publish(kDemo, tree, &output), 0) << output;
  ServeProcess server(tree.string());
  ASSERT_FALSE(server.base().empty());
  std::vector<int> slow;
  for (int i = 0; i < 500; ++i)
    slow.push_back(openIdleConnection(server.port(), "GET /online.txt HTTP/1.1\r\n", "127.0.0.2"));
  // The slow clients keep sending a byte now and then while the normal request runs on its own thread.
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto normal = std::async(std::launch::async, [&] { return HttpGet(server.base() + "/online.txt"); });
  for (int round = 0; round < 100 && normal.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
       ++round) {
    for (int fd : slow) {
      if (fd >= 0) (void)::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  EXPECT_EQ(normal.get(), "ok\n");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // Past the cap, the address's further connections were closed at once.
  int closedAtOnce = 0;
  const auto until = Clock::now() + std::chrono::seconds(1);
  for (int fd : slow) {
    bool closed = fd < 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (fd >= 0) readUntilClosed(fd, std::max(left, std::chrono::milliseconds(1)), &closed);
    closedAtOnce += closed ? 1 : 0;
  }
  EXPECT_GE(closedAtOnce, 500 - 32);
  for (int fd : slow) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
}  // namespace lanshu::web
