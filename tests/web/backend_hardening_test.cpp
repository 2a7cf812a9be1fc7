// The substitute back end against hostile trees and clients: symbolic links never take publish or
// serve out of their folders, and idle or slow connections never stop serve from answering.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// A connection that is open and sends nothing (or half a request line) holds a worker only until
// the server's read or idle time-out.
int openIdleConnection(int port, const std::string& firstBytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  if (!firstBytes.empty()) (void)::write(fd, firstBytes.data(), firstBytes.size());
  return fd;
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
    for (int i = 0; i < idle; ++i) connections.push_back(openIdleConnection(server.port(), i % 2 ? "GET /onl" : ""));
    const auto start = Clock::now();
    EXPECT_EQ(HttpGet(server.base() + "/online.txt"), "ok\n") << idle << " idle connections";
    const auto waited = Clock::now() - start;
    // Up to the pool's bound (256) idle clients cost nothing; past it, a time-out round (2 s).
    EXPECT_LT(waited, std::chrono::milliseconds(idle <= 200 ? 1500 : 4000)) << idle << " idle connections";
    for (int fd : connections) {
      if (fd >= 0) ::close(fd);
    }
  }
  // The server ends an idle connection of its own accord.
  const int fd = openIdleConnection(server.port(), "");
  ASSERT_GE(fd, 0);
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char byte;
  const auto start = Clock::now();
  EXPECT_EQ(::read(fd, &byte, 1), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  ::close(fd);
}

}  // namespace
}  // namespace lanshu::web
