// Real ICMP against the responder on a TUN device inside a namespace of the test's own.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "nodes/game_node_choice.h"
#include "nodes/node_rows.h"
#include "nodes/node_window_fixture.h"
#include "platform/icmp_probe.h"
#include "support/icmp/icmp_node_network.h"

namespace lanshu::nodes {
namespace {

using testing::IcmpNodeNetwork;
using Ms = std::chrono::milliseconds;

struct Timed {
  int result;
  Ms elapsed;
};

Timed timedProbe(const std::string& address) {
  const auto start = std::chrono::steady_clock::now();
  const int result = platform::ProbeNode(address);
  return {result, std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start)};
}

class IcmpProbe : public ::testing::TestWithParam<bool> {};

TEST_P(IcmpProbe, AnswersDelaysSilenceAndErrors) {
  LANSHU_REQUIRE_NETNS();
  const bool datagram = GetParam();
  IcmpNodeNetwork net({{"10.77.1.1", "40"},
                       {"10.77.1.2", "silent"},
                       {"10.77.1.3", "from:3:25"},
                       {"10.77.1.4", "0.2"},
                       {"10.77.1.5", "unreach"}},
                      datagram);
  ASSERT_TRUE(net.ok());
  testing::NetNamespace::Enter inside(net.ns());
  EXPECT_EQ(platform::icmpSocketKind(), datagram ? platform::IcmpSocketKind::Datagram : platform::IcmpSocketKind::Raw);

  const Timed answered = timedProbe("10.77.1.1");
  EXPECT_GE(answered.result, 40);
  EXPECT_LT(answered.result, 150);

  const Timed silent = timedProbe("10.77.1.2");  // three attempts of 300 ms
  EXPECT_EQ(silent.result, 0);
  EXPECT_GE(silent.elapsed, Ms(890));
  EXPECT_LT(silent.elapsed, Ms(1600));

  const Timed third = timedProbe("10.77.1.3");  // the third attempt's own time, not 600 + 25
  EXPECT_GE(third.result, 25);
  EXPECT_LT(third.result, 150);
  EXPECT_GE(third.elapsed, Ms(620));

  const Timed local = timedProbe("10.77.1.4");  // an answer under a millisecond is 1, not "none"
  EXPECT_GE(local.result, 1);
  EXPECT_LT(local.result, 40);  // loose: a loaded machine adds its own delay

  const Timed unreachable = timedProbe("10.77.1.5");  // an error is no answer
  EXPECT_EQ(unreachable.result, 0);

  const Timed empty = timedProbe("");  // nothing to resolve: 0 without sending
  EXPECT_EQ(empty.result, 0);
  EXPECT_LT(empty.elapsed, Ms(100));

  EXPECT_GE(platform::ProbeNode("localhost"), 1);  // a name (from the hosts file), the namespace's loopback
}

INSTANTIATE_TEST_SUITE_P(Sockets, IcmpProbe, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Datagram" : "Raw"; });

// Three nodes answering 40, 40 and 60 ms and a silent one: the game page takes the second line, a
// node window's best row is the first, and the silent node costs its 0.9 s without being chosen.
TEST(IcmpNodeChoice, TiesGoDifferentWaysOnPageAndWindow) {
  LANSHU_REQUIRE_NETNS();
  IcmpNodeNetwork net({{"10.77.2.1", "40"}, {"10.77.2.2", "40"}, {"10.77.2.3", "60"}, {"10.77.2.4", "silent"}});
  ASSERT_TRUE(net.ok());
  testing::NetNamespace::Enter inside(net.ns());
  const std::string list = "A||10.77.2.1||u||k\r\nB||10.77.2.2||u||k\r\nC||10.77.2.3||u||k\r\nD||10.77.2.4||u||k\r\n";

  // A loaded machine adds its own milliseconds to a real round trip, which would split the tie of
  // the two 40 ms nodes. The probe the logic gets is the real one with its result floored to 20 ms
  // steps (an answer stays an answer): 40-59 ms count as 40, 60-79 ms as 60. A run in which the
  // machine delayed a reply past its step proves nothing about the rules and is made again.
  // The probes run side by side: the measured round trips are kept by address.
  std::mutex measuredLock;
  std::map<std::string, int> measured;
  const Prober steps = [&](const std::string& address) {
    const int ms = platform::ProbeNode(address);
    std::lock_guard lock(measuredLock);
    measured[address] = ms;
    return ms == 0 ? 0 : std::max(1, ms / 20 * 20);
  };
  const auto inSteps = [&] {
    const auto within = [&](const char* address, int low, int high) {
      const auto it = measured.find(address);
      return it != measured.end() && it->second >= low && it->second < high;
    };
    return measured.size() == 4 && within("10.77.2.1", 40, 60) && within("10.77.2.2", 40, 60) &&
           within("10.77.2.3", 60, 80) && within("10.77.2.4", 0, 1);
  };
  const auto shown = [&] {
    std::string out;
    for (const auto& [address, ms] : measured) out += address + "=" + std::to_string(ms) + " ";
    return out;
  };

  bool checked = false;
  for (int run = 0; run < 4 && !checked; ++run) {
    measured.clear();
    testing_support::RecordingMainNodeView window;
    CurrentNodes nodes;
    const auto start = std::chrono::steady_clock::now();
    const auto chosen = chooseGameNodeFromList(list, window, nodes, steps);
    EXPECT_GE(std::chrono::steady_clock::now() - start, Ms(890));  // the silent node's 0.9 s, beside the others
    if (!inSteps()) continue;
    checked = true;
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "B");
    EXPECT_EQ(window.gameLineUtf8(), "当前节点：B");
  }
  EXPECT_TRUE(checked) << "round trips never came within their 20 ms steps; last: " << shown();

  struct Rows : NodeRows {
    std::vector<std::string> addresses = {"10.77.2.1", "10.77.2.2", "10.77.2.3", "10.77.2.4"};
    std::vector<std::string> latency = std::vector<std::string>(4, "...");
    bool windowExists() override { return true; }
    int rowCount() override { return 4; }
    std::string cell(int row, NodeColumn) override { return addresses[static_cast<size_t>(row)]; }
    void setLatencyText(int row, const std::string& text) override { latency[static_cast<size_t>(row)] = text; }
    void setSignalIcon(int, int) override {}
  } rows;
  checked = false;
  for (int run = 0; run < 4 && !checked; ++run) {
    measured.clear();
    const int best = ProbeRows(rows, NodeWindowKind::Game, steps);
    if (!inSteps()) continue;
    checked = true;
    EXPECT_EQ(best, 0);
    EXPECT_EQ(rows.latency, (std::vector<std::string>{"40ms", "40ms", "60ms", "0ms"}));
  }
  EXPECT_TRUE(checked) << "round trips never came within their 20 ms steps; last: " << shown();
}

// The game node window over real ICMP: its best row is the first of the two 40 ms nodes, with
// the automatic choice it is ticked, and 确定 makes it the current game node. (Results floored to
// 20 ms steps as above; a run the machine delayed past a step is made again.)
TEST(IcmpNodeChoice, GameNodeWindowTicksTheFirstFastestRow) {
  LANSHU_REQUIRE_NETNS();
  IcmpNodeNetwork net({{"10.77.6.1", "40"}, {"10.77.6.2", "40"}, {"10.77.6.3", "60"}, {"10.77.6.4", "silent"}});
  ASSERT_TRUE(net.ok());
  testing::NetNamespace::Enter inside(net.ns());  // the window's workers start on this thread
  std::mutex measuredLock;
  std::map<std::string, int> measured;
  const Prober steps = [&](const std::string& address) {
    const int ms = platform::ProbeNode(address);
    std::lock_guard lock(measuredLock);
    measured[address] = ms;
    return ms == 0 ? 0 : std::max(1, ms / 20 * 20);
  };
  bool checked = false;
  for (int run = 0; run < 4 && !checked; ++run) {
    measured.clear();
    testing_support::NodeWindowRig rig(NodeWindowKind::Game, steps);
    rig.server.lists[true] = "A||10.77.6.1||u||k\r\nB||10.77.6.2||u||k\r\nC||10.77.6.3||u||k\r\nD||10.77.6.4||u||k\r\n";
    rig.settings["JDXZ/auto"] = "1";
    rig.open();
    ASSERT_TRUE(rig.settle());
    {
      std::lock_guard lock(measuredLock);
      const auto in = [&](const char* a, int low, int high) { return measured[a] >= low && measured[a] < high; };
      if (!(in("10.77.6.1", 40, 60) && in("10.77.6.2", 40, 60) && in("10.77.6.3", 60, 80) &&
            measured["10.77.6.4"] == 0)) {
        continue;
      }
    }
    checked = true;
    EXPECT_EQ(rig.column(NodeColumn::Latency), (std::vector<std::string>{"40ms", "40ms", "60ms", "0ms"}));
    EXPECT_EQ(rig.ticked(), (std::vector<int>{0}));
    EXPECT_TRUE(rig.model->confirmClicked());
    EXPECT_EQ(rig.gameNode().name, "A");
  }
  EXPECT_TRUE(checked) << "round trips never came within their 20 ms steps";
}

// Twenty nodes of which ten never answer, probed side by side with real sockets: every answering
// node gets its own reply (no probe takes another's), the rows are written in row order, and the
// silent nodes wait out their 0.9 s together instead of one after another (9 s).
TEST(IcmpNodeChoice, SilentNodesWaitTogether) {
  LANSHU_REQUIRE_NETNS();
  std::vector<testing::IcmpNode> nodes;
  std::string list;
  for (int i = 1; i <= 20; ++i) {
    const std::string address = "10.77.5." + std::to_string(i);
    nodes.push_back({address, i % 2 ? std::to_string(20 + 5 * i) : "silent"});  // 25, 35, ... 115 ms
    list += "n" + std::to_string(i) + "||" + address + "||u||k\r\n";
  }
  for (const bool datagram : {false, true}) {
    IcmpNodeNetwork net(nodes, datagram);
    ASSERT_TRUE(net.ok());
    testing::NetNamespace::Enter inside(net.ns());

    struct Rows : NodeRows {
      std::vector<std::string> addresses;
      std::vector<int> latency = std::vector<int>(20, -1);
      std::vector<int> order;
      bool windowExists() override { return true; }
      int rowCount() override { return 20; }
      std::string cell(int row, NodeColumn) override { return addresses[static_cast<size_t>(row)]; }
      void setLatencyText(int row, const std::string& text) override {
        order.push_back(row);
        latency[static_cast<size_t>(row)] = std::stoi(text);
      }
      void setSignalIcon(int, int) override {}
    } rows;
    for (const auto& n : nodes) rows.addresses.push_back(n.address);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProbeRows(rows, NodeWindowKind::Network, platform::ProbeNode), 0) << (datagram ? "datagram" : "raw");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::vector<int> inOrder(20);
    for (int i = 0; i < 20; ++i) inOrder[static_cast<size_t>(i)] = i;
    EXPECT_EQ(rows.order, inOrder);
    for (int i = 1; i <= 20; ++i) {
      const int got = rows.latency[static_cast<size_t>(i - 1)];
      if (i % 2 == 0) {
        EXPECT_EQ(got, 0) << "row " << i;
      } else {
        EXPECT_GE(got, 20 + 5 * i) << "row " << i;  // its own delay: a shorter one would be another's reply
        EXPECT_LT(got, 20 + 5 * i + 150) << "row " << i;
      }
    }
    // Two rounds of eight plus one of four at most; one after another would take ten silent 0.9 s.
    EXPECT_LT(elapsed, std::chrono::milliseconds(4500));
  }
}

// Without a datagram socket (group outside ping_group_range) and without CAP_NET_RAW, every probe
// fails at once and the log says why, once.
TEST(IcmpProbeWithoutPrivilege, FailsAtOnceAndLogsOnce) {
  LANSHU_REQUIRE_NETNS();
  IcmpNodeNetwork net(std::vector<testing::IcmpNode>{{"10.77.3.1", "10"}});
  ASSERT_TRUE(net.ok());
  std::mutex m;
  std::vector<std::string> warnings;
  log::setSink([&](const log::Record& r) {
    std::lock_guard lock(m);
    if (r.subsystem == "icmp" && r.level == log::Level::Warning) warnings.emplace_back(r.message);
  });
  std::vector<Timed> probes;
  bool dropped = false;
  // Thread: test prober; capabilities are per thread, so only this one loses CAP_NET_RAW.
  std::thread([&] {
    testing::NetNamespace::Enter inside(net.ns());
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    dropped = syscall(SYS_capset, &header, data) == 0;
    probes.push_back(timedProbe("10.77.3.1"));
    probes.push_back(timedProbe("10.77.3.1"));
  }).join();
  log::setSink({});
  ASSERT_TRUE(dropped);
  ASSERT_EQ(probes.size(), 2u);
  for (const auto& p : probes) {
    EXPECT_EQ(p.result, 0);
    EXPECT_LT(p.elapsed, Ms(100));
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("CAP_NET_RAW"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("ping_group_range"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace lanshu::nodes
