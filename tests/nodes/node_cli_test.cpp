// lanshu-cli nodes --probe and choose, through the real binary inside a network namespace of the
// test's own: the list comes over HTTP from a server on the namespace's loopback, the probes are
// real ICMP to the responder. Lines print in list order whatever order the probes end in, and the
// silent nodes wait out their 0.9 s together.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nodes/rc4.h"
#include "support/http/test_http_server.h"
#include "support/icmp/icmp_node_network.h"
#include "support/netns.h"
#include "support/scratch_dir.h"
#include "text/gbk.h"

namespace lanshu::nodes {
namespace {

const std::string kCli = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-cli";

TEST(NodeCli, ProbesSideBySideAndPrintsInListOrder) {
  LANSHU_REQUIRE_NETNS();
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "lanshu-cli is not built (" << kCli << ")";
  // Six nodes: the first answers last (90 ms), three never answer.
  testing::IcmpNodeNetwork net({{"10.77.7.1", "90"},
                                {"10.77.7.2", "silent"},
                                {"10.77.7.3", "20"},
                                {"10.77.7.4", "silent"},
                                {"10.77.7.5", "40"},
                                {"10.77.7.6", "silent"}});
  ASSERT_TRUE(net.ok());
  const std::string key = "list-key-for-this-test-26!";
  std::string list;
  for (int i = 1; i <= 6; ++i) list += "n" + std::to_string(i) + "||10.77.7." + std::to_string(i) + "||u||k\r\n";
  list += "bad line\r\n";

  // The server listens on the namespace's loopback: its socket is made on a thread inside it.
  testing::NetNamespace::Enter inside(net.ns());
  testing::http::TestHttpServer server([&](const std::string& path, const std::string&) {
    if (path == "/m/line/guowailist.txt") return testing::http::Response(200, "OK", Rc4(key, list));
    return testing::http::Response(404, "Not Found", "");
  });
  ASSERT_TRUE(server.ok());
  testing::ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "config/lanshu");
  {
    std::ofstream config(dir.path() + "config/lanshu/service.ini");
    config << "[service]\nhost=127.0.0.1:" << server.port() << "\nnodelistkey=" << key << "\n";
  }
  std::filesystem::permissions(dir.path() + "config/lanshu/service.ini",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto cli = [&](const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir.path() + "config",
                                     "XDG_STATE_HOME=" + dir.path() + "state", "XDG_RUNTIME_DIR=" + dir.path(), kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    return net.ns().run(argv, out);
  };

  std::string out;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(cli({"nodes", "--foreign", "--probe"}, &out), 0) << out;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::vector<std::string> lines;
  for (size_t from = 0, to; (to = out.find('\n', from)) != std::string::npos; from = to + 1) {
    lines.push_back(out.substr(from, to - from));
  }
  ASSERT_EQ(lines.size(), 8u) << out;
  EXPECT_EQ(lines[0], "7 lines (cut at CR LF, as the node windows read them)");
  for (int i = 1; i <= 6; ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    EXPECT_EQ(line.find(std::to_string(i) + " game     n" + std::to_string(i) + "  10.77.7." + std::to_string(i)), 2u)
        << line;
    EXPECT_EQ(line.find("key ****"), line.find("key ")) << "the key is masked: " << line;
    if (i % 2 == 0) {
      EXPECT_EQ(line.substr(line.size() - 5), "  0ms") << line;
    }
  }
  EXPECT_EQ(lines[7], "  7 skipped  (1 fields)");
  // One round of probes, not three silent nodes one after another (2.7 s).
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));

  ASSERT_EQ(cli({"choose", "--foreign"}, &out), 0) << out;
  EXPECT_EQ(out.find("n3||10.77.7.3||u||****  (line 3, "), 0u) << out;
}

}  // namespace
}  // namespace lanshu::nodes
