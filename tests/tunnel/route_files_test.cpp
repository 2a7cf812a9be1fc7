/*
 * Covers the steps that put route lists into a folder store. The game list is downloaded through a
 * caller-supplied fetch function and stored as received. Back-end lines are kept only when they
 * add a route through the tunnel placeholders. The IP and IFZ placeholders are filled from tunnel
 * lookups, and the two foreign lists are written from the built-in lists. Each fixture test gets
 * its own mkdtemp directory under /tmp, which TearDown removes, so no file passes from one test to
 * another.
 */
#include "tunnel/route_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/routes.h"
#include "tunnel/route_domestic.h"

namespace lanshu::tunnel {
namespace {

class RouteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so after the call pattern holds the created
    // directory's path.
    char pattern[] = "/tmp/lanshu-routes-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

TEST_F(RouteFilesTest, FetchStoresTheBodyEmptyOrNot) {
  platform::FolderRouteStore folder(m_dir);
  std::string askedFor;
  // The lambda is the only fetcher, so nothing is sent to the URL; the test records which URL it
  // was given. The body is a placeholder template that is stored without being checked.
  ASSERT_TRUE(FetchGameRoutes("http://127.0.0.1:1/r/7.txt", folder, [&](const std::string& url) {
    askedFor = url;
    return std::string("add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ");
  }));
  EXPECT_EQ(askedFor, "http://127.0.0.1:1/r/7.txt");
  EXPECT_EQ(folder.read(kGameRouteFile), "add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ");
  struct stat info {};
  ASSERT_EQ(stat(folder.pathOf(kGameRouteFile).c_str(), &info), 0);
  // The stored list must be readable and writable by its owner alone (mode 0600).
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A failed download replaces the old list with an empty one.
  ASSERT_TRUE(FetchGameRoutes("http://127.0.0.1:1/r/8.txt", folder, [](const std::string&) { return std::string(); }));
  EXPECT_EQ(folder.read(kGameRouteFile), "");
}

// A list from the back end may only add routes through the tunnel.
TEST(GameRouteList, KeepsOnlyRoutesAddedThroughTheTunnel) {
  const std::string tunnel = "add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ";
  const struct {
    const char* line;
    bool kept;
  } cases[] = {
      {"add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ", true},
      {"add 5.6.0.0 mask 255.255.0.0 IP METRIC 3 IF IFZ", true},
      {"delete 0.0.0.0 mask 0.0.0.0 default METRIC default IF default", false},  // the machine's default route
      {"add 0.0.0.0 mask 0.0.0.0 192.0.2.1 METRIC 1 IF default", false},        // another gateway
      {"add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF 1", false},          // another interface
      {"add 1.2.3.0 mask 255.255.255.0 default METRIC default IF IFZ", false},
      {"add  1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ", false},
      {"add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ extra", false},
      {"# a comment", false},
  };
  for (const auto& c : cases) {
    int refused = -1;
    // A single line either comes back unchanged or is dropped. refused starts at -1 so that the
    // check also proves the count is written even when it is 0.
    EXPECT_EQ(KeepTunnelRouteLines(c.line, &refused), c.kept ? std::string(c.line) : std::string()) << c.line;
    EXPECT_EQ(refused, c.kept ? 0 : 1) << c.line;
  }
  int refused = 0;
  // In this mixed input the delete line is refused, the empty line is skipped without being
  // counted, and the kept lines are rejoined with CRLF with nothing after the last one.
  EXPECT_EQ(KeepTunnelRouteLines(tunnel + "\r\ndelete 1.2.3.0 mask 255.255.255.0 default METRIC default IF default\n\n" +
                                     tunnel + "\r\n",
                                 &refused),
            tunnel + "\r\n" + tunnel);
  EXPECT_EQ(refused, 1);
}

TEST_F(RouteFilesTest, FillsBothPlaceholdersOnEveryLine) {
  platform::FolderRouteStore folder(m_dir);
  ASSERT_TRUE(folder.write(kGameRouteFile,
                           "add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ\r\n"
                           "add 5.6.0.0 mask 255.255.0.0 IP METRIC default IF IFZ"));
  int addressCalls = 0;
  std::string indexAskedFor;
  // The first lookup returns the tunnel address; the second maps that address to an interface
  // index.
  TunnelLookups lookups{[&] {
                          ++addressCalls;
                          return std::string("10.8.0.7");
                        },
                        [&](const std::string& address) {
                          indexAskedFor = address;
                          return std::uint32_t{14};
                        }};
  ASSERT_TRUE(FillGameRoutes(folder, lookups));
  EXPECT_EQ(folder.read(kGameRouteFile),
            "add 1.2.3.0 mask 255.255.255.0 10.8.0.7 METRIC default IF 14\r\n"
            "add 5.6.0.0 mask 255.255.0.0 10.8.0.7 METRIC default IF 14");
  // The address is looked up once per line: two lines give two calls, and the index lookup
  // receives the address that was found.
  EXPECT_EQ(addressCalls, 2);
  EXPECT_EQ(indexAskedFor, "10.8.0.7");
}

TEST_F(RouteFilesTest, WritesBothForeignListsAndReportsAnUnwritableFolder) {
  platform::FolderRouteStore folder(m_dir);
  ASSERT_TRUE(WriteForeignRouteFiles(folder));
  EXPECT_EQ(folder.read(kForeignAddRouteFile), DomesticAddList());
  EXPECT_EQ(folder.read(kForeignDeleteRouteFile), DomesticDeleteList());

  // A folder that cannot exist: its parent is a plain file.
  ASSERT_TRUE(folder.write("plain", "x"));
  // Creating this folder fails because its parent path is a regular file.
  platform::FolderRouteStore missing(m_dir + "/plain/sub/");
  EXPECT_FALSE(WriteForeignRouteFiles(missing));
  // Fetching also reports failure when the body cannot be stored.
  EXPECT_FALSE(FetchGameRoutes("http://127.0.0.1:1/x", missing, [](const std::string&) { return std::string("x"); }));
  // Nothing but the lists is left behind.
  std::vector<std::string> names;
  // Only three names may remain, so the failed writes left no partial or temporary files in the
  // test directory.
  for (const auto& entry : std::filesystem::directory_iterator(m_dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plain", kForeignAddRouteFile, kForeignDeleteRouteFile}));
}

}  // namespace
}  // namespace lanshu::tunnel
