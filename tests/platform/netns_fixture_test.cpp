/*
 * Checks that a network namespace fixture keeps a veth pair it creates out of the machine's
 * namespace, shows it only while an Enter scope is alive, and is gone from `ip netns list` once
 * the fixture is destroyed.
 */
#include <gtest/gtest.h>
#include <net/if.h>

#include "support/netns.h"

namespace lanshu::testing {
namespace {

TEST(NetNamespaceFixture, EntersAndLeavesAndCleansUp) {
  LANSHU_REQUIRE_NETNS();
  std::string name;
  {
    NetNamespace ns("self");
    ASSERT_TRUE(ns.ok());
    name = ns.name();
    ns.ip({"link", "add", "dummy7", "type", "veth", "peer", "name", "dummy7p"});
    EXPECT_EQ(if_nametoindex("dummy7"), 0u);  // not in the machine's namespace
    {
      NetNamespace::Enter inside(ns);
      EXPECT_NE(if_nametoindex("dummy7"), 0u);
    }
    EXPECT_EQ(if_nametoindex("dummy7"), 0u);
  }
  std::string list;
  runCommand({"ip", "netns", "list"}, &list);
  EXPECT_EQ(list.find(name), std::string::npos);
}

}  // namespace
}  // namespace lanshu::testing
