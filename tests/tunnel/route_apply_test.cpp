// Route files applied to a real kernel routing table, inside network namespaces of the test: a
// client namespace whose default route leads over a veth pair to a gateway namespace, and a TUN
// interface "lanshu" (10.8.0.7 peer 10.8.0.1) standing for the tunnel.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "platform/adapters.h"
#include "platform/linux/net/server_route.h"
#include "platform/routes.h"
#include "support/netns.h"
#include "tunnel/route_domestic.h"
#include "tunnel/route_files.h"

namespace lanshu::tunnel {
namespace {

using testing::NetNamespace;

// Collects log lines while it lives.
class LogCapture {
 public:
  // Installs a log sink that captures this object, so records from any thread, including the
  // worker in the CAP_NET_ADMIN test, land in m_lines under the mutex.
  LogCapture() {
    log::setSink([this](const log::Record& r) {
      std::lock_guard lock(m_mutex);
      m_lines.push_back(std::string(r.message));
    });
  }
  // Resets the sink to an empty function so that no record reaches this object once it is
  // destroyed.
  ~LogCapture() { log::setSink({}); }
  // Returns a copy taken under the lock, so callers can iterate while another thread is still
  // logging.
  std::vector<std::string> lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  // Counts lines that contain fragment, each line at most once; the tests use it to check that a
  // message was logged exactly once.
  int count(const std::string& fragment) {
    int n = 0;
    for (const auto& line : lines()) n += line.find(fragment) != std::string::npos;
    return n;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

class RouteApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LANSHU_REQUIRE_NETNS();
    m_gateway = std::make_unique<NetNamespace>("rgw");
    m_client = std::make_unique<NetNamespace>("rcl");
    ASSERT_TRUE(m_gateway->ok() && m_client->ok());
    // The veth is made inside the client namespace and its peer moved straight into the gateway
    // namespace, so each end is already where it gets its address.
    m_client->ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", m_gateway->name()});
    m_client->ip({"addr", "add", "192.0.2.2/24", "dev", "veth0"});
    m_client->ip({"link", "set", "veth0", "up"});
    m_gateway->ip({"addr", "add", "192.0.2.1/24", "dev", "veth1"});
    m_gateway->ip({"link", "set", "veth1", "up"});
    // The expectations below find metric 7 on routes whose file says METRIC default, which is this
    // default route's metric.
    m_client->ip({"route", "add", "default", "via", "192.0.2.1", "dev", "veth0", "metric", "7"});
    m_client->ip({"tuntap", "add", "dev", "lanshu", "mode", "tun"});
    m_client->ip({"addr", "add", "10.8.0.7", "peer", "10.8.0.1", "dev", "lanshu"});
    m_client->ip({"link", "set", "lanshu", "up"});
    // mkdtemp rewrites the XXXXXX in place, so pattern holds the created directory's name
    // afterwards.
    char pattern[] = "/tmp/lanshu-route-apply-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_temp = pattern;
    // Taken after the TUN is up, so the snapshot already includes the tunnel's own routes.
    m_before = table();
  }
  // Only removes the folder if SetUp got as far as creating it.
  void TearDown() override {
    if (!m_temp.empty()) std::filesystem::remove_all(m_temp);
  }

  std::string table() const {
    std::string out;
    m_client->run({"ip", "-4", "route", "show", "table", "main"}, &out);
    return out;
  }
  std::string routeGet(const std::string& address) const {
    std::string out;
    m_client->run({"ip", "-4", "route", "get", address}, &out);
    return out;
  }
  // Sorted so that comparisons with expected lists do not depend on the directory's order.
  std::vector<std::string> tempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_temp)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The Enter object moves this thread into the client namespace while it lives, so ApplyRouteFile
  // programs the client's table and not the test's own.
  platform::RouteApplyReport applyInside(const std::string& path) const {
    NetNamespace::Enter inside(*m_client);
    return platform::ApplyRouteFile(path);
  }

  std::unique_ptr<NetNamespace> m_gateway;
  std::unique_ptr<NetNamespace> m_client;
  std::string m_temp;
  std::string m_before;
};

// Counts lines containing fragment; a line that matches twice still counts once.
int countLines(const std::string& text, const std::string& fragment) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(fragment) != std::string::npos;
  return n;
}

TEST_F(RouteApplyTest, DomesticAddListGoesToTheGatewayAndDeleteListRestoresTheTable) {
  platform::FolderRouteStore folder(m_temp);
  ASSERT_TRUE(WriteForeignRouteFiles(folder));
  const int blocks = static_cast<int>(domesticBlocks().size());

  // Every domestic block must be applied, with none refused or skipped.
  const auto added = applyInside(folder.pathOf(kForeignAddRouteFile));
  EXPECT_EQ(added.applied, blocks);
  EXPECT_EQ(added.refused, 0);
  EXPECT_EQ(added.skipped, 0);
  const std::string withDomestic = table();
  // A count equal to the number of blocks shows that every added route went via the gateway on
  // veth0 with proto static and metric 7, and that none went anywhere else.
  EXPECT_EQ(countLines(withDomestic, "via 192.0.2.1 dev veth0 proto static metric 7"), blocks);
  EXPECT_EQ(countLines(withDomestic, "1.0.1.0/24 via 192.0.2.1 dev veth0"), 1);
  EXPECT_EQ(countLines(withDomestic, "223.255.252.0/23 via 192.0.2.1 dev veth0"), 1);

  // The tunnel has become the default route by the time the delete list runs.
  m_client->ip({"route", "replace", "default", "dev", "lanshu", "metric", "7"});
  // The delete list still removes every block while the tunnel is the default route, as it would
  // in a real session.
  const auto deleted = applyInside(folder.pathOf(kForeignDeleteRouteFile));
  EXPECT_EQ(deleted.applied, blocks);
  EXPECT_EQ(deleted.refused, 0);
  // Restores the original default route by hand, because the lists touch only the domestic blocks;
  // after that the table must match m_before exactly.
  m_client->ip({"route", "replace", "default", "via", "192.0.2.1", "dev", "veth0", "metric", "7"});
  EXPECT_EQ(table(), m_before);
  // The route programming leaves nothing in the folder but the lists themselves.
  EXPECT_EQ(tempFiles(), (std::vector<std::string>{kForeignAddRouteFile, kForeignDeleteRouteFile}));
}

TEST_F(RouteApplyTest, GameListIsFilledWithTheTunnelAndRoutesThroughIt) {
  platform::FolderRouteStore folder(m_temp);
  // The last argument supplies the body for the URL, with the placeholders IP and IFZ that
  // FillGameRoutes replaces with the tunnel's address and interface index.
  ASSERT_TRUE(FetchGameRoutes("http://127.0.0.1:1/route/7.txt", folder, [](const std::string&) {
    return std::string(
        "add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ\r\n"
        "add 5.6.0.0 mask 255.255.0.0 IP METRIC default IF IFZ");
  }));
  // Interface indexes are per namespace, so the index is read inside the client namespace.
  std::uint32_t tunIndex = 0;
  platform::RouteApplyReport report;
  {
    NetNamespace::Enter inside(*m_client);
    tunIndex = if_nametoindex("lanshu");
    // TunnelAddress gives the named link's local address, or an empty string for an unknown link;
    // InterfaceIndexFor maps that address back to the same index.
    EXPECT_EQ(platform::TunnelAddress("lanshu"), "10.8.0.7");
    EXPECT_EQ(platform::TunnelAddress("nosuch"), "");
    EXPECT_EQ(platform::InterfaceIndexFor("10.8.0.7"), tunIndex);
    ASSERT_TRUE(FillGameRoutes(folder, platform::KernelTunnelLookups("lanshu")));
    report = platform::ApplyRouteFile(folder.pathOf(kGameRouteFile));
  }
  // Zero would mean that if_nametoindex found no lanshu link.
  ASSERT_NE(tunIndex, 0u);
  const std::string index = std::to_string(tunIndex);
  EXPECT_EQ(folder.read(kGameRouteFile), "add 1.2.3.0 mask 255.255.255.0 10.8.0.7 METRIC default IF " + index +
                                             "\r\nadd 5.6.0.0 mask 255.255.0.0 10.8.0.7 METRIC default IF " + index);
  EXPECT_EQ(report.applied, 2);
  EXPECT_NE(routeGet("1.2.3.4").find("dev lanshu"), std::string::npos) << routeGet("1.2.3.4");
  EXPECT_NE(routeGet("5.6.7.8").find("dev lanshu"), std::string::npos) << routeGet("5.6.7.8");
  EXPECT_NE(routeGet("8.8.8.8").find("dev veth0"), std::string::npos) << routeGet("8.8.8.8");
  // Filling rewrites the game list under its own name and leaves no other file behind.
  EXPECT_EQ(tempFiles(), (std::vector<std::string>{kGameRouteFile}));
}

// A hostile list from the back end: it would delete the default route and send everything to a
// gateway of its choosing. Only its route through the tunnel reaches the kernel, and once the
// tunnel is gone the table is as it was before the session.
TEST_F(RouteApplyTest, HostileGameListChangesNothingBeyondTheTunnel) {
  const std::string before = table();
  platform::FolderRouteStore folder(m_temp);
  ASSERT_TRUE(FetchGameRoutes("http://127.0.0.1:1/route/9.txt", folder, [](const std::string&) {
    return std::string(
        "delete 0.0.0.0 mask 0.0.0.0 default METRIC default IF default\r\n"
        "add 0.0.0.0 mask 0.0.0.0 192.0.2.1 METRIC 1 IF default\r\n"
        "add 9.9.9.0 mask 255.255.255.0 192.0.2.1 METRIC 1 IF default\r\n"
        "add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ");
  }));
  platform::RouteApplyReport report;
  {
    NetNamespace::Enter inside(*m_client);
    ASSERT_TRUE(FillGameRoutes(folder, platform::KernelTunnelLookups("lanshu")));
    report = platform::ApplyRouteFile(folder.pathOf(kGameRouteFile));
  }
  EXPECT_EQ(report.applied, 1);
  EXPECT_NE(routeGet("1.2.3.4").find("dev lanshu"), std::string::npos) << routeGet("1.2.3.4");
  EXPECT_NE(routeGet("9.9.9.9").find("dev veth0"), std::string::npos) << routeGet("9.9.9.9");
  m_client->ip({"link", "del", "lanshu"});
  const std::string after = table();
  EXPECT_EQ(after.find("1.2.3.0"), std::string::npos) << after;
  // The tunnel's own peer route went with it; everything else is as before.
  std::string expected;
  // The expected table is the earlier one minus every line that names dev lanshu.
  std::istringstream lines(before);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("dev lanshu") == std::string::npos) expected += line + "\n";
  }
  EXPECT_EQ(after, expected);
}

TEST_F(RouteApplyTest, InvalidLinesAreSkippedAndRefusedRoutesLoggedWhileTheRestApply) {
  platform::FolderRouteStore folder(m_temp);
  ASSERT_TRUE(folder.write("mixed.ini",
                           "add 1.0.1.0 mask 255.255.255.0 default METRIC default IF default\r\n"
                           "add 1.0.2.0 mask 255.255.254.0 default METRIC default IF default; touch /tmp/x\r\n"
                           "add 1.0.8.0 mask 255.255.248.0 203.0.113.9 METRIC 3 IF default\r\n"
                           "add 1.0.32.0 mask 255.255.224.0 default METRIC default IF default\r\n"
                           "add 1.0.4.0 mask 255.255.252.0 192.0.2.1 METRIC 3 IF default"));
  // Installed before the apply, so only this run's messages are counted; line numbers in the
  // messages count from 1.
  LogCapture captured;
  const auto report = applyInside(folder.pathOf("mixed.ini"));
  EXPECT_EQ(report.applied, 3);
  EXPECT_EQ(report.skipped, 1);
  EXPECT_EQ(report.refused, 1);  // 203.0.113.9 is on no link of the namespace
  const std::string after = table();
  EXPECT_EQ(countLines(after, "1.0.1.0/24 via 192.0.2.1"), 1);
  EXPECT_EQ(countLines(after, "1.0.32.0/19 via 192.0.2.1"), 1);
  // An explicit METRIC 3 is kept as given, instead of the default route's 7.
  EXPECT_EQ(countLines(after, "1.0.4.0/22 via 192.0.2.1 dev veth0 proto static metric 3"), 1);
  EXPECT_EQ(countLines(after, "1.0.2.0"), 0);
  EXPECT_EQ(countLines(after, "1.0.8.0"), 0);
  EXPECT_EQ(captured.count("mixed.ini line 2: not a valid route"), 1);
  EXPECT_EQ(captured.count("mixed.ini line 3: the kernel refused adding 1.0.8.0/21"), 1);
}

// A dial that takes the default route pins its server to the way it had: the server stays behind
// the gateway once the tunnel is the default route, and the pin takes away only its own route.
TEST_F(RouteApplyTest, TheServerOfADefaultRouteDialKeepsItsWayUntilReleased) {
  {
    NetNamespace::Enter inside(*m_client);
    // The pin adds a host route to the server via the current gateway, using the default route's
    // metric 7, so the server stays reachable after the default route moves to the tunnel.
    platform::ServerRoutePin pin("203.0.113.9");
    EXPECT_TRUE(pin.pinned());
    EXPECT_EQ(countLines(table(), "203.0.113.9 via 192.0.2.1 dev veth0 proto static metric 7"), 1) << table();
    m_client->ip({"route", "replace", "default", "dev", "lanshu", "metric", "7"});
    EXPECT_NE(routeGet("203.0.113.9").find("via 192.0.2.1 dev veth0"), std::string::npos) << routeGet("203.0.113.9");
    EXPECT_NE(routeGet("198.51.100.1").find("dev lanshu"), std::string::npos);
    m_client->ip({"route", "replace", "default", "via", "192.0.2.1", "dev", "veth0", "metric", "7"});

    // On a link of ours, an address needs no pin; text that is no address gets none.
    EXPECT_FALSE(platform::ServerRoutePin("192.0.2.77").pinned());
    EXPECT_FALSE(platform::ServerRoutePin("vpn.example").pinned());
    // The second release must change nothing, and the destructor runs at the end of the scope as
    // well; the table is compared to m_before afterwards.
    pin.release();
    pin.release();
  }
  EXPECT_EQ(table(), m_before);

  // A host route that is there already (a user's, say) is neither replaced nor taken away.
  m_client->ip({"route", "add", "203.0.113.9", "via", "192.0.2.1", "dev", "veth0", "proto", "boot"});
  // This snapshot includes the user's proto boot route, which the pin must leave in place.
  const std::string withUsers = table();
  {
    NetNamespace::Enter inside(*m_client);
    platform::ServerRoutePin pin("203.0.113.9");
    // The pin adds its own route beside the user's and removes only that one when it is destroyed,
    // so the table returns to withUsers.
    EXPECT_EQ(countLines(table(), "203.0.113.9 via 192.0.2.1 dev veth0"), 2) << "the user's and the pin's: " << table();
  }
  EXPECT_EQ(table(), withUsers);
}

// A missing file sets fileMissing, counts nothing, leaves the table alone and creates no file in
// the folder.
TEST_F(RouteApplyTest, MissingFileAppliesNothingAndLeavesNoFiles) {
  const auto report = applyInside(m_temp + "/qiaomunetshanchuroute.ini");
  EXPECT_TRUE(report.fileMissing);
  EXPECT_EQ(report.applied + report.refused + report.skipped, 0);
  EXPECT_EQ(table(), m_before);
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(RouteApplyTest, WithoutNetAdminTheLogSaysSoOnce) {
  platform::FolderRouteStore folder(m_temp);
  ASSERT_TRUE(WriteForeignRouteFiles(folder));
  LogCapture captured;
  platform::RouteApplyReport first;
  platform::RouteApplyReport second;
  // Capabilities belong to the thread: drop CAP_NET_ADMIN on a thread of our own only.
  std::thread worker([&] {
    NetNamespace::Enter inside(*m_client);
    // With version 3 and pid 0 the calls act on the calling thread; version 3 splits the
    // capability bits over two 32-bit words, and CAP_TO_INDEX picks the word that holds
    // CAP_NET_ADMIN.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    // Only the effective bit is cleared, so the permitted set is unchanged.
    data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective &= ~CAP_TO_MASK(CAP_NET_ADMIN);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    // Two applies on the same thread: both must report noPermission, but the log must mention
    // CAP_NET_ADMIN only once between them.
    first = platform::ApplyRouteFile(folder.pathOf(kForeignAddRouteFile));
    second = platform::ApplyRouteFile(folder.pathOf(kForeignAddRouteFile));
  });
  // first and second are written by the worker, so they are read only after the join.
  worker.join();
  EXPECT_TRUE(first.noPermission);
  EXPECT_EQ(first.applied, 0);
  // Without permission, each route counts as refused rather than skipped.
  EXPECT_EQ(first.refused, static_cast<int>(domesticBlocks().size()));
  EXPECT_TRUE(second.noPermission);
  EXPECT_EQ(captured.count("CAP_NET_ADMIN"), 1);
  EXPECT_EQ(table(), m_before);
}

}  // namespace
}  // namespace lanshu::tunnel
