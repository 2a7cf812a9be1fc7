#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "nodes/current_nodes.h"

namespace lanshu::nodes {
namespace {

// A reader on another thread sees one whole node or the other, never a mixture.
TEST(CurrentNodes, ReplacedWhole) {
  const GameNode a{"node a", "10.0.0.1", "user-a", "key-a"};
  const GameNode b{std::string(300, 'b'), "some.host.example", std::string(200, 'u'), std::string(500, 'k')};
  CurrentNodes nodes;
  nodes.setCurrentGameNode(a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {  // Thread: test writer, alternates the two nodes.
    for (int i = 0; i < 20000; ++i) nodes.setCurrentGameNode(i % 2 ? a : b);
    stop = true;
  });
  int torn = 0;
  while (!stop) {
    const GameNode seen = nodes.currentGameNode();
    if (seen != a && seen != b) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);

  nodes.setCurrentNetworkNode({"n", "h", "u", "p", "0"});
  EXPECT_EQ(nodes.currentNetworkNode().port, "0");
  nodes.setKeptNetworkListText("x\r\ny");
  EXPECT_EQ(nodes.keptNetworkListText(), "x\r\ny");
}

}  // namespace
}  // namespace lanshu::nodes
