/*
 * Checks pickDialupLine and PickDialupNode. They draw lines of a kept node list uniformly until
 * one has at least five ||-separated fields with the fifth exactly "0", then make it the current
 * network node. No window is touched: the picked node is returned instead, and nothing is returned
 * when no line qualifies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/current_nodes.h"
#include "nodes/dialup_pick.h"
#include "text/gbk.h"

namespace lanshu::nodes {
namespace {

// Gives the scripted numbers in order (then repeats the last), recording each bound.
struct ScriptedRandom : Random {
  std::vector<int> draws;
  std::vector<int> bounds;
  int below(int bound) override {
    bounds.push_back(bound);
    const size_t i = std::min(bounds.size() - 1, draws.size() - 1);
    // Taken modulo the bound, so the scripted 10 against eleven lines picks the last one.
    return draws[i] % bound;
  }
};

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

TEST(DialupPick, PicksAgainUntilTheDialupLine) {
  ScriptedRandom random;
  // Each non-dialup line costs one draw (1080, three fields, 00, " 0", four fields, 3). The
  // seventh draw, 2, hits dial.
  random.draws = {0, 1, 3, 4, 5, 9, 2};
  const auto node = pickDialupLine(kTenLines, random);
  ASSERT_TRUE(node);
  EXPECT_EQ(*node, (NetworkNode{"dial", "1.0.0.3", "du", "dp", "0"}));
  EXPECT_EQ(random.bounds, std::vector<int>(7, 10));  // uniform over all ten lines each time
}

TEST(DialupPick, LongerLinesCountTheirFirstFiveFields) {
  ScriptedRandom random;
  random.draws = {1};
  EXPECT_EQ(pickDialupLine("s||h||u||p||1080\r\nd||h2||u2||p2||0||extra||more\r\n", random)->address, "h2");
}

TEST(DialupPick, WithoutDialupLineEndsAtOnceAndKeepsTheNode) {
  const NetworkNode before{"kept", "9.9.9.9", "u", "p", "0"};
  CurrentNodes nodes;
  // Empty text, a list with no fifth field of "0", and a dialup line ended by a bare \n. None of
  // them draws, and all keep the node.
  for (const char* text : {"", "s1||1.0.0.1||u||p||1080\r\nshort||h||u||p\r\n", "d||h||u||p||0\n"}) {
    nodes.setCurrentNetworkNode(before);
    nodes.setKeptNetworkListText(text);
    ScriptedRandom random;
    random.draws = {0};
    EXPECT_FALSE(PickDialupNode(nodes, random)) << text;
    EXPECT_TRUE(random.bounds.empty()) << text;
    EXPECT_EQ(nodes.currentNetworkNode(), before) << text;
  }
}

TEST(DialupPick, ReplacesTheCurrentNetworkNodeAndReturnsIt) {
  CurrentNodes nodes;
  nodes.setKeptNetworkListText(std::string(kTenLines) + text::gbk("香港||1.0.0.11||hu||hp||0\r\n"));
  ScriptedRandom random;
  // 6 lands on s4, with port 8080, and 10 on the GBK line appended as the eleventh.
  random.draws = {6, 10};
  const auto picked = PickDialupNode(nodes, random);
  const NetworkNode hongKong{text::gbk("香港"), "1.0.0.11", "hu", "hp", "0"};
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, hongKong);
  EXPECT_EQ(nodes.currentNetworkNode(), hongKong);
}

}  // namespace
}  // namespace lanshu::nodes
