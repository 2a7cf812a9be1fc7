// The pppd side of the Linux tunnel facility: the plugin's report lines, how a run's reports, log
// and exit become states and codes, and options files that the real pppd of this machine accepts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/linux/tunnel/pppd_options.h"
#include "platform/linux/tunnel/pppd_report.h"
#include "support/netns.h"
#include "tunnel/dial_params.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::platform::pppd {
namespace {

namespace fs = std::filesystem;

// feed returns reports only for complete lines and keeps an unfinished tail ("ph") for the next
// call. Unknown lines and a phase without a number are dropped, so the second feed yields four
// reports.
TEST(PppdReports, ParserSplitsLinesAcrossReads) {
  ReportParser p;
  EXPECT_TRUE(p.feed("phase 2\nph").empty() == false);
  auto r = p.feed("ase 4\nauth-up\nip-up lanshu 10.8.0.7 10.8.0.1 1.1.1.1 0.0.0.0\nbogus line\nphase x\nexit 5\n");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, Report::Kind::Phase);
  EXPECT_EQ(r[0].value, 4);
  EXPECT_EQ(r[1].kind, Report::Kind::AuthUp);
  EXPECT_EQ(r[2].kind, Report::Kind::IpUp);
  EXPECT_EQ(r[2].ifname, "lanshu");
  EXPECT_EQ(r[2].local, "10.8.0.7");
  EXPECT_EQ(r[2].remote, "10.8.0.1");
  EXPECT_EQ(r[2].dns1, "1.1.1.1");
  EXPECT_EQ(r[3].kind, Report::Kind::Exit);
  EXPECT_EQ(r[3].value, 5);
}

// These build Phase and Status reports whose text fields stay empty.
Report phase(int p) { return {Report::Kind::Phase, p, {}, {}, {}, {}, {}}; }
Report status(int s) { return {Report::Kind::Status, s, {}, {}, {}, {}, {}}; }

TEST(PppdReports, OutcomeOfARunThatNeverConnected) {
  struct Case {
    const char* what;
    std::vector<Report> reports;
    std::vector<std::string> log;
    int exitCode;
    bool deadline;
    std::uint32_t error;
  };
  // Evidence takes priority in this order: an E= code in the log wins, then a known log text (LCP
  // timeout, MPPE, control connection, rename), then our deadline (718 despite exit 5), then the
  // last status or the exit code. Exit 16 after status 19 still gives 691.
  const Case cases[] = {
      {"server's E= code", {phase(5), status(19)}, {"MS-CHAP authentication failed: E=649 R=0"}, 19, false, 649},
      {"auth failure without E=", {phase(5)}, {"CHAP authentication failed"}, 19, false, 691},
      {"pty exit 16 after an auth failure", {phase(5), status(19)}, {}, 16, false, 691},
      {"LCP timeout behind exit 16", {phase(4), status(10)}, {"LCP: timeout sending Config-Requests"}, 16, false, 806},
      {"negotiation failed", {phase(4), status(10)}, {}, 10, false, 734},
      {"MPPE refused", {phase(7)}, {"MPPE required but peer negotiation failed"}, 16, false, 742},
      {"control connection refused", {phase(2)}, {"Could not open control connection to 1.2.3.4"}, 16, false, 800},
      {"interface name in use", {phase(7)}, {"Couldn't rename interface ppp0 to lanshu: File exists"}, 1, false, 602},
      {"our deadline", {phase(4)}, {}, 5, true, 718},
      {"no kernel support", {}, {}, 4, false, 666},
      {"option error", {}, {}, 2, false, 635},
      {"lock failed", {}, {}, 6, false, 602},
      {"peer dead before ip-up", {phase(7), status(15)}, {}, 16, false, 628},
      {"ended by someone else", {phase(4), status(5)}, {}, 5, false, 631},
      {"peer refused our auth", {phase(5), status(11)}, {}, 11, false, 691},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses a new tracker and calls onStart, then the reports, then the log lines, and
    // finally onExit.
    DialTracker t;
    t.onStart();
    for (const Report& r : c.reports) t.onReport(r);
    for (const std::string& line : c.log) t.onLogLine(line);
    EXPECT_EQ(t.onExit(c.exitCode, c.deadline).error, c.error);
  }
}

TEST(PppdReports, ConnectedOnIpUpAndDisconnectedAfterwards) {
  DialTracker t;
  // Each step returns the states it enters: a phase can yield one or two states, phase 8 yields
  // none, and ip-up yields 18 followed by connected.
  EXPECT_EQ(t.onStart(), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(t.onReport(phase(2)), std::vector<std::uint32_t>{2});
  EXPECT_EQ(t.onReport(phase(4)), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(t.onReport(phase(5)), std::vector<std::uint32_t>{5});
  EXPECT_EQ(t.onReport({Report::Kind::AuthUp, 0, {}, {}, {}, {}, {}}), (std::vector<std::uint32_t>{12, 14}));
  EXPECT_EQ(t.onReport(phase(7)), std::vector<std::uint32_t>{10});
  EXPECT_TRUE(t.onReport(phase(8)).empty()) << "running is not connected yet";
  EXPECT_FALSE(t.connected());
  EXPECT_EQ(t.onReport({Report::Kind::IpUp, 0, "lanshu", "10.8.0.7", "10.8.0.1", "0.0.0.0", "0.0.0.0"}),
            (std::vector<std::uint32_t>{18, tunnel::kRascsConnected}));
  // After ip-up, later phases and statuses produce no states, and exit 16 ends as disconnected
  // with error 0. Before ip-up, status 15 would have given 628.
  EXPECT_TRUE(t.onReport(phase(9)).empty());
  EXPECT_TRUE(t.onReport(status(15)).empty());
  const DialTracker::Outcome end = t.onExit(16, false);
  EXPECT_EQ(end.state, tunnel::kRascsDisconnected);
  EXPECT_EQ(end.error, 0u);
}

TEST(PppdOptions, UnsafeTextsAreRefused) {
  OptionsInput in;
  in.entryName = "lanshu";
  in.serverAddress = "vpn.example-node.test";
  in.pluginPath = "/x/lanshu-report.so";
  // This baseline is valid; each case below spoils one field of a copy of it.
  ASSERT_TRUE(OptionsText(in).isOk());
  struct Case {
    const char* what;
    void (*spoil)(OptionsInput&);
    int code;
  };
  // Server faults give 868, entry names that cannot serve as an interface name give 123, and a
  // newline in the password gives 691.
  const Case cases[] = {
      {"server with shell syntax", [](OptionsInput& i) { i.serverAddress = "1.2.3.4;reboot"; }, 868},
      {"server like an option", [](OptionsInput& i) { i.serverAddress = "-x"; }, 868},
      {"entry too long for an interface", [](OptionsInput& i) { i.entryName = "lanshu-0123456789"; }, 123},
      {"entry with a slash", [](OptionsInput& i) { i.entryName = "../x"; }, 123},
      {"password with a newline", [](OptionsInput& i) { i.password = "a\nplugin /tmp/x.so"; }, 691},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptionsInput bad = in;
    c.spoil(bad);
    const auto r = OptionsText(bad);
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.error().code, c.code);
  }
  // Quote wraps text in double quotes and escapes each backslash and quote with a backslash.
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

// pppd parses every option and loads plugins before it looks for kernel support: exit 4 ("no
// kernel support") means the whole file was accepted, exit 2 would be an option error.
TEST(PppdOptions, RealPppdAcceptsEveryGeneratedFile) {
  // The test runs only when pppd and the plugin exist, it runs as root, and the kernel lacks PPP;
  // with PPP present, pppd would really dial.
  const std::string plugin = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-report.so";
  if (!fs::exists("/usr/sbin/pppd") || !fs::exists(plugin)) GTEST_SKIP() << "pppd or the plugin is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "pppd loads plugins for root only";
  if (fs::exists("/dev/ppp")) GTEST_SKIP() << "this kernel has PPP: pppd would really dial";
  char dir[] = "/tmp/lanshu-pppd-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  struct Case {
    const char* what;
    std::uint32_t strategy;
    bool routeAll;
    std::uint32_t clearOptions;
    bool l2tp;
    int passwordFd;  // the password through pppd's passwordfd plugin, or -1: in the file
  };
  const Case cases[] = {
      {"game pptp", 1, false, 0, false, 4},
      {"network pptp, default route", 1, true, 0, false, 4},
      {"eap only over pptp", 8, true, 0, false, 4},
      {"no compression at all", 10, false, tunnel::kRaseoSwCompression | tunnel::kRaseoIpHeaderCompression, false, 4},
      {"pptp with the password in the file", 1, false, 0, false, -1},
      {"l2tp under xl2tpd", 3, false, 0, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptionsInput in;
    in.defaultRoute = c.routeAll;
    // eapOnly is set when the strategy equals either IKEv2 constant, and each bit set in
    // clearOptions turns its compression option off.
    in.eapOnly = c.strategy == tunnel::kVsIkev2Only || c.strategy == tunnel::kVsIkev2First;
    in.compression = (c.clearOptions & tunnel::kRaseoSwCompression) == 0;
    in.headerCompression = (c.clearOptions & tunnel::kRaseoIpHeaderCompression) == 0;
    in.entryName = "lanshu";
    in.serverAddress = "127.0.0.1";
    in.userName = "player name";
    in.password = "p\"a\\ss #word";
    in.pluginPath = plugin;
    in.l2tp = c.l2tp;
    in.passwordFd = c.passwordFd;
    const auto text = OptionsText(in);
    ASSERT_TRUE(text.isOk()) << text.error().detail;
    // The password's text may be absent from the file exactly when it travels through the
    // passwordfd plugin.
    EXPECT_EQ(text.value().find("ss #word") == std::string::npos, c.passwordFd >= 0) << "the password is in a file";
    const std::string path = std::string(dir) + "/options";
    { std::ofstream(path) << text.value(); }
    ::chmod(path.c_str(), 0600);
    std::string output;
    // xl2tpd names the device (its pty) on pppd's command line; a character device stands in.
    std::vector<std::string> argv = {"/usr/sbin/pppd", "file", path};
    // For L2TP, the device path goes right after the program name and before "file".
    if (c.l2tp) argv.insert(argv.begin() + 1, "/dev/null");
    // Exit 4 means every option was accepted; the file's text is printed on failure.
    EXPECT_EQ(testing::runCommand(argv, &output), 4) << output << text.value();
  }
  fs::remove_all(dir);
}

// The plugin's FIFO transport (used when xl2tpd, not the client, starts pppd), read by the same
// parser: the real plugin inside the stand-in, a peer that drops the link after it came up.
TEST(PppdReports, RealPluginReportsThroughAFifo) {
  const std::string standIn = std::string(LANSHU_BINARY_DIR) + "/tests/support/pppd_standin/pppd_standin";
  const std::string plugin = std::string(LANSHU_BINARY_DIR) + "/src/lanshu-report.so";
  if (!fs::exists(standIn) || !fs::exists(plugin)) GTEST_SKIP() << "stand-in or plugin not built";
  LANSHU_REQUIRE_NETNS();
  char dir[] = "/tmp/lanshu-fifo-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/report.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  OptionsInput in;
  in.entryName = "lanshu";
  in.userName = "player";
  in.password = "pw";
  in.pluginPath = plugin;
  // A report path routes the plugin's report lines into the FIFO.
  in.reportPath = fifo;
  in.l2tp = true;
  const std::string options = std::string(dir) + "/options";
  std::ofstream(options) << OptionsText(in).value();
  testing::NetNamespace ns("fifo");
  ASSERT_TRUE(ns.ok());
  std::string log;
  const int rc = ns.run({"env", "LANSHU_STANDIN_PEER=dies", "LANSHU_STANDIN_HOLD_MS=50",
                         std::string("LANSHU_STANDIN_RUNDIR=") + dir + "/", standIn, "file", options},
                        &log);
  EXPECT_EQ(rc, 15) << log;
  char buffer[4096];
  // A single non-blocking read of up to 4096 bytes must hold every report the run wrote.
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  ASSERT_GT(n, 0);
  ReportParser parser;
  std::vector<std::string> kinds;
  // Each report becomes one short text, so the whole sequence can be compared at once.
  for (const Report& r : parser.feed(std::string(buffer, static_cast<std::size_t>(n)))) {
    switch (r.kind) {
      case Report::Kind::Phase:
        kinds.push_back("phase " + std::to_string(r.value));
        break;
      case Report::Kind::Status:
        kinds.push_back("status " + std::to_string(r.value));
        break;
      case Report::Kind::AuthUp:
        kinds.push_back("auth-up");
        break;
      case Report::Kind::IpUp:
        kinds.push_back("ip-up " + r.ifname + " " + r.local + " " + r.remote);
        break;
      case Report::Kind::IpDown:
        kinds.push_back("ip-down");
        break;
      case Report::Kind::Exit:
        kinds.push_back("exit " + std::to_string(r.value));
        break;
    }
  }
  const std::vector<std::string> expected = {
      "phase 2", "phase 4",   "phase 5", "auth-up", "phase 7", "phase 8",  "ip-up lanshu 10.8.0.7 10.8.0.1",
      "phase 9", "status 15", "ip-down", "phase 7", "phase 4", "phase 10", "phase 0",
      "exit 15"};
  EXPECT_EQ(kinds, expected);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lanshu::platform::pppd
