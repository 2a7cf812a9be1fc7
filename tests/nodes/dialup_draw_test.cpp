/*
 * Checks drawDialupLine and DrawDialupNode. Lines of a kept node list are drawn uniformly at
 * random until one is a dialup line: at least five ||-separated fields, with the fifth exactly
 * "0". The drawn line replaces the current network node, and its name goes to two labels through
 * the window port. With no dialup line the draw returns false at once and touches nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/current_nodes.h"
#include "nodes/dialup_draw.h"
#include "support/recording_window_port.h"
#include "text/gbk.h"

namespace lanshu::nodes {
namespace {

// Gives the scripted draws in order (then repeats the last), recording each bound.
struct ScriptedRandom : Random {
  std::vector<int> draws;
  std::vector<int> bounds;
  int below(int bound) override {
    bounds.push_back(bound);
    const size_t i = std::min(bounds.size() - 1, draws.size() - 1);
    // Taken modulo the bound, so a large scripted draw still lands on a line: 10 against eleven
    // lines gives 10.
    return draws[i] % bound;
  }
};

// Only the third line, dial, is dialup. The others have fewer than five fields, or a fifth field
// of 1080, 00, " 0", 8080, 1, 2 or 3.
const char* const kTenLines =
    "s1||1.0.0.1||u||p||1080\r\n"
    "short||1.0.0.2||u\r\n"
    "dial||1.0.0.3||du||dp||0\r\n"
    "s2||1.0.0.4||u||p||00\r\n"
    "s3||1.0.0.5||u||p|| 0\r\n"
    "game||1.0.0.6||u||k\r\n"
    "s4||1.0.0.7||u||p||8080\r\n"
    "s5||1.0.0.8||u||p||1\r\n"
    "s6||1.0.0.9||u||p||2\r\n"
    "s7||1.0.0.10||u||p||3\r\n";

TEST(DialupDraw, DrawsAgainUntilTheDialupLine) {
  ScriptedRandom random;
  // Draws 0, 1, 3, 4, 5 and 9 land on lines that are not dialup, and 2 lands on dial, so exactly
  // seven draws are made.
  random.draws = {0, 1, 3, 4, 5, 9, 2};
  const auto node = drawDialupLine(kTenLines, random);
  ASSERT_TRUE(node);
  EXPECT_EQ(*node, (NetworkNode{"dial", "1.0.0.3", "du", "dp", "0"}));
  EXPECT_EQ(random.bounds, std::vector<int>(7, 10));  // uniform over all ten lines each time
}

TEST(DialupDraw, LongerLinesCountTheirFirstFiveFields) {
  ScriptedRandom random;
  random.draws = {1};
  EXPECT_EQ(drawDialupLine("s||h||u||p||1080\r\nd||h2||u2||p2||0||extra||more\r\n", random)->address, "h2");
}

TEST(DialupDraw, WithoutDialupLineEndsAtOnceAndKeepsTheNode) {
  const NetworkNode before{"kept", "9.9.9.9", "u", "p", "0"};
  CurrentNodes nodes;
  // The third text holds a dialup line ended by a bare \n, which is not taken as a line.
  for (const char* text : {"", "s1||1.0.0.1||u||p||1080\r\nshort||h||u||p\r\n", "d||h||u||p||0\n"}) {
    nodes.setCurrentNetworkNode(before);
    nodes.setKeptNetworkListText(text);
    ScriptedRandom random;
    random.draws = {0};
    testing::RecordingWindowPort window;
    EXPECT_FALSE(DrawDialupNode(nodes, random, window)) << text;
    EXPECT_TRUE(random.bounds.empty()) << text;
    EXPECT_TRUE(window.calls.empty()) << text;
    EXPECT_EQ(nodes.currentNetworkNode(), before) << text;
  }
}

TEST(DialupDraw, ReplacesTheCurrentNetworkNodeAndLabels) {
  CurrentNodes nodes;
  nodes.setKeptNetworkListText(std::string(kTenLines) + text::gbk("香港||1.0.0.11||hu||hp||0\r\n"));
  ScriptedRandom random;
  // With eleven lines, 6 lands on s4 (port 8080) and 10 on the added line. The labels get UTF-8
  // text while the stored name stays GBK.
  random.draws = {6, 10};
  testing::RecordingWindowPort window;
  ASSERT_TRUE(DrawDialupNode(nodes, random, window));
  EXPECT_EQ(window.takeCalls(),
            (std::vector<std::string>{"setText 标签_网络节点 当前节点：香港", "setText 标签_网络节点名称 香港"}));
  EXPECT_EQ(nodes.currentNetworkNode(), (NetworkNode{text::gbk("香港"), "1.0.0.11", "hu", "hp", "0"}));
}

}  // namespace
}  // namespace lanshu::nodes
