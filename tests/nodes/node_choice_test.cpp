#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nodes/current_nodes.h"
#include "nodes/game_node_choice.h"
#include "nodes/node_rows.h"
#include "support/recording_window_port.h"
#include "text/gbk.h"

namespace lanshu::nodes {
namespace {

// Probe results by address; records the order of the probes.
struct TableProber {
  explicit TableProber(std::map<std::string, int> l) : latency(std::move(l)) {}
  std::map<std::string, int> latency;
  std::vector<std::string> asked;
  Prober fn() {
    return [this](const std::string& address) {
      asked.push_back(address);
      auto it = latency.find(address);
      return it == latency.end() ? 0 : it->second;
    };
  }
};

// Node-window rows over a vector, as the later window code will hold them.
struct VectorRows : NodeRows {
  struct Row {
    std::string name, latency = "...", address;
    int icon = -1;
  };
  std::vector<Row> rows;
  bool open = true;
  int closeAfterProbes = -1;  // closes the window once this many addresses have been read
  int reads = 0;

  bool windowExists() override { return open; }
  int rowCount() override { return static_cast<int>(rows.size()); }
  std::string cell(int row, NodeColumn column) override {
    if (!open) return "";
    if (column == NodeColumn::Address && ++reads == closeAfterProbes) open = false;
    return column == NodeColumn::Address ? rows[static_cast<size_t>(row)].address : rows[static_cast<size_t>(row)].name;
  }
  void setLatencyText(int row, const std::string& text) override { rows[static_cast<size_t>(row)].latency = text; }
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
  EXPECT_EQ(probe.asked, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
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
  testing::RecordingWindowPort window;
  showGameNodeChoiceRunning(window);
  TableProber probe{{{"10.0.0.2", 20}}};
  const auto chosen = chooseGameNodeFromList(text::gbk("东京||10.0.0.2||user||key\n"), window, nodes, probe.fn());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(window.takeCalls(),
            (std::vector<std::string>{"setEnabled 超级按钮_开始加速 0", "setText 标签_节点信息 当前节点：测速中...",
                                      "setText 标签_节点信息 当前节点：东京", "setEnabled 超级按钮_开始加速 1"}));
  EXPECT_EQ(nodes.currentGameNode(), (GameNode{text::gbk("东京"), "10.0.0.2", "user", "key"}));

  // No answering line (an empty list included): the label says so, button and node stay.
  for (const char* list : {"", "a||10.0.0.7||u||k\n"}) {
    showGameNodeChoiceRunning(window);
    EXPECT_FALSE(chooseGameNodeFromList(list, window, nodes, probe.fn()));
    EXPECT_EQ(window.textUtf8("标签_节点信息"), "没有可用的节点");
    EXPECT_FALSE(window.controls["超级按钮_开始加速"].enabled);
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
  TableProber probe{{{"10.0.0.1", 40}, {"10.0.0.2", 30}, {"10.0.0.3", 20}}};
  // The game window stops at once and chooses nothing.
  VectorRows game = rowsFor({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
  game.closeAfterProbes = 2;
  EXPECT_EQ(ProbeRows(game, NodeWindowKind::Game, probe.fn()), -1);
  EXPECT_EQ(probe.asked.size(), 2u);
  EXPECT_EQ(game.rows[0].latency, "40ms");
  EXPECT_EQ(game.rows[1].latency, "...");  // probed after the window went: not written
  EXPECT_EQ(game.rows[2].latency, "...");
  // The network window goes on probing (reads give "") but writes nothing more.
  probe.asked.clear();
  VectorRows network = rowsFor({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
  network.closeAfterProbes = 2;
  EXPECT_EQ(ProbeRows(network, NodeWindowKind::Network, probe.fn()), 1);  // results still count
  EXPECT_EQ(probe.asked, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", ""}));
  EXPECT_EQ(network.rows[1].latency, "...");
}

}  // namespace
}  // namespace lanshu::nodes
