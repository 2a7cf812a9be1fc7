#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nodes/current_nodes.h"
#include "nodes/game_node_choice.h"
#include "nodes/node_rows.h"
#include "nodes/recording_node_views.h"
#include "text/gbk.h"

namespace lanshu::nodes {
namespace {

// Probe results by address; records which addresses were probed. Probes run on several threads.
struct TableProber {
  explicit TableProber(std::map<std::string, int> l) : latency(std::move(l)) {}
  std::map<std::string, int> latency;
  std::mutex m;
  std::vector<std::string> asked;
  Prober fn() {
    return [this](const std::string& address) {
      std::lock_guard lock(m);
      asked.push_back(address);
      auto it = latency.find(address);
      return it == latency.end() ? 0 : it->second;
    };
  }
  std::vector<std::string> askedSorted() {
    std::lock_guard lock(m);
    auto out = asked;
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Node-window rows over a vector, as the window code holds them.
struct VectorRows : NodeRows {
  struct Row {
    std::string name, latency = "...", address;
    int icon = -1;
  };
  std::vector<Row> rows;
  bool open = true;           // read and written on the thread that runs ProbeRows
  int closeAfterWrites = -1;  // closes the window once this many latency cells have been written
  int writes = 0;

  bool windowExists() override { return open; }
  int rowCount() override { return static_cast<int>(rows.size()); }
  std::string cell(int row, NodeColumn column) override {
    if (!open) return "";
    return column == NodeColumn::Address ? rows[static_cast<size_t>(row)].address : rows[static_cast<size_t>(row)].name;
  }
  void setLatencyText(int row, const std::string& text) override {
    rows[static_cast<size_t>(row)].latency = text;
    if (++writes == closeAfterWrites) open = false;
  }
  void setSignalIcon(int row, int level) override { rows[static_cast<size_t>(row)].icon = level; }
};

VectorRows rowsFor(const std::vector<std::string>& addresses) {
  VectorRows v;
  for (const auto& a : addresses) v.rows.push_back({"n " + a, "...", a});
  return v;
}

TEST(GameNodeChoice, LaterLineWinsTiesAndSkipsOtherLines) {
  TableProber probe{{{"10.0.0.1", 40}, {"10.0.0.2", 40}, {"10.0.0.3", 60}, {"10.0.0.9", 5}}};
  const std::string list =
      "A||10.0.0.1||u||k\r\n"
      "S5||10.0.0.9||u||p||1080\r\n"  // a network line: not probed
      "B||10.0.0.2||u||k2\r\n"
      "\r\n"
      "C||10.0.0.3||u||k\r\n";
  const FastestGameLine best = fastestGameLine(list, probe.fn());
  EXPECT_EQ(best.line, 2);
  EXPECT_EQ(best.latencyMs, 40);
  EXPECT_EQ(best.node, (GameNode{"B", "10.0.0.2", "u", "k2\r"}));  // the LF cut keeps the CR
  EXPECT_EQ(probe.askedSorted(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
}

TEST(GameNodeChoice, RunningMinimumFrom999) {
  struct Case {
    const char* what;
    std::map<std::string, int> latency;
    int line;
  };
  const Case cases[] = {
      {"999 ms is not above the start value", {{"1.0.0.1", 999}}, 0},
      {"1000 ms is", {{"1.0.0.1", 1000}}, -1},
      {"silent nodes are never chosen", {{"1.0.0.1", 0}, {"1.0.0.2", 300}}, 1},
      {"nothing answers", {}, -1},
  };
  for (const auto& c : cases) {
    TableProber probe{c.latency};
    EXPECT_EQ(fastestGameLine("a||1.0.0.1||u||k\nb||1.0.0.2||u||k\n", probe.fn()).line, c.line) << c.what;
  }
}

TEST(GameNodeChoice, WritesLabelNodeAndButton) {
  CurrentNodes nodes;
  testing_support::RecordingMainNodeView window;
  showGameNodeChoiceRunning(window);
  TableProber probe{{{"10.0.0.2", 20}}};
  const auto chosen = chooseGameNodeFromList(text::gbk("东京||10.0.0.2||user||key\n"), window, nodes, probe.fn());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(window.takeCalls(), (std::vector<std::string>{"start off", "game node 当前节点：测速中...",
                                                          "game node 当前节点：东京", "start on"}));
  EXPECT_EQ(nodes.currentGameNode(), (GameNode{text::gbk("东京"), "10.0.0.2", "user", "key"}));

  // No answering line (an empty list included): the label says so, button and node stay.
  for (const char* list : {"", "a||10.0.0.7||u||k\n"}) {
    showGameNodeChoiceRunning(window);
    EXPECT_FALSE(chooseGameNodeFromList(list, window, nodes, probe.fn()));
    EXPECT_EQ(window.gameLineUtf8(), "没有可用的节点");
    EXPECT_FALSE(window.startEnabled());
  }
  EXPECT_EQ(nodes.currentGameNode().address, "10.0.0.2");
}

TEST(ProbeRows, EarlierRowWinsTiesAndCellsShowResults) {
  TableProber probe{{{"10.0.0.1", 40}, {"10.0.0.2", 40}, {"10.0.0.3", 60}, {"10.0.0.4", 251}, {"10.0.0.6", 999}}};
  VectorRows rows = rowsFor({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"});
  EXPECT_EQ(ProbeRows(rows, NodeWindowKind::Game, probe.fn()), 0);
  const std::vector<std::pair<std::string, int>> expected = {{"40ms", 1},  {"40ms", 1}, {"60ms", 1},
                                                             {"251ms", 0}, {"0ms", 0},  {"999ms", 0}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows.rows[i].latency, expected[i].first) << i;
    EXPECT_EQ(rows.rows[i].icon, expected[i].second) << i;
  }
  // 999 ms answers but never beats the start value; nothing answering gives -1.
  VectorRows slow = rowsFor({"10.0.0.6", "10.0.0.5"});
  EXPECT_EQ(ProbeRows(slow, NodeWindowKind::Network, probe.fn()), -1);
}

TEST(ProbeRows, ClosedWindow) {
  // Twenty slow nodes, two probed at a time: closing the window after the second row has its
  // result leaves most nodes unprobed in the game window.
  std::map<std::string, int> latency;
  std::vector<std::string> addresses;
  for (int i = 1; i <= 20; ++i) {
    addresses.push_back("10.0.1." + std::to_string(i));
    latency[addresses.back()] = 100 - i;
  }
  TableProber table{latency};
  const Prober slow = [&](const std::string& address) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return table.fn()(address);
  };
  VectorRows game = rowsFor(addresses);
  game.closeAfterWrites = 2;
  EXPECT_EQ(ProbeRows(game, NodeWindowKind::Game, slow, {}, 2), -1);  // nothing is chosen
  EXPECT_EQ(game.rows[0].latency, "99ms");
  EXPECT_EQ(game.rows[1].latency, "98ms");
  for (size_t i = 2; i < game.rows.size(); ++i) EXPECT_EQ(game.rows[i].latency, "...") << i;
  EXPECT_LT(table.askedSorted().size(), 20u);  // the rows running or taken when it closed, no more

  // The network window goes on probing but writes nothing more; its results still count.
  table.asked.clear();
  VectorRows network = rowsFor(addresses);
  network.closeAfterWrites = 2;
  EXPECT_EQ(ProbeRows(network, NodeWindowKind::Network, slow, {}, 2), 19);
  EXPECT_EQ(table.askedSorted().size(), 20u);
  EXPECT_EQ(network.rows[2].latency, "...");

  // A stop requested from outside (the game window's owner) ends the game window's probe too.
  std::stop_source stop;
  VectorRows stopped = rowsFor(addresses);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  EXPECT_EQ(ProbeRows(stopped, NodeWindowKind::Game, slow, stop.get_token(), 2), -1);
  closer.join();
  EXPECT_EQ(stopped.rows.back().latency, "...");
}

}  // namespace
}  // namespace lanshu::nodes
