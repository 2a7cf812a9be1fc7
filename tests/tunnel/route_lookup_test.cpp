#include "tunnel/route_lookup.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

namespace lanshu::tunnel {
namespace {

TEST(InterfaceIndexFor, ComparesTheFirstThreePartsInTableOrder) {
  const std::vector<AddressRow> table = {
      {0x7F000001u, 1},  // 127.0.0.1
      {0x0A080002u, 5},  // 10.8.0.2
      {0x0A080006u, 9},  // 10.8.0.6
      {0xC0A80164u, 3},  // 192.168.1.100
  };
  struct Case {
    const char* address;
    std::uint32_t index;
  };
  const Case cases[] = {
      {"10.8.0.6", 5},     // the first row of the /24 wins, not the exact address
      {"192.168.1.7", 3},  //
      {"10.8.1.6", 0},     // another /24
      {"10.8.0", 5},       // three parts are enough
      {"10.8", 0},         // fewer than three parts
      {"", 0},             //
      {"10.80.0.6", 0},    // compared as text parts, not as a string prefix
  };
  for (const auto& c : cases) EXPECT_EQ(InterfaceIndexFor(c.address, table), c.index) << c.address;
  EXPECT_EQ(InterfaceIndexFor("10.8.0.6", {}), 0u);
}

TEST(TunnelAddressFromIpconfig, ReadsTheDialUpAdapterSection) {
  const std::string ethernet =
      "Ethernet adapter Local Area Connection:\r\n\r\n"
      "        IP Address. . . . . . . . . . . . : 192.168.1.5\r\n\r\n";
  struct Case {
    const char* name;
    std::string output;
    std::string address;
  };
  const Case cases[] = {
      {"Chinese label",
       ethernet + text::gbk("PPP adapter lanshu:\r\n\r\n   IPv4 地址 . . . . . . . . . . . . : 10.8.0.7\r\n"),
       "10.8.0.7"},
      {"English label",
       ethernet + "PPP adapter lanshu:\r\n\r\n        IP Address. . . . . . . . . . . . : 10.8.0.9\r\n"
                  "        Subnet Mask . . . . . . . . . . . : 255.255.255.255\r\n",
       "10.8.0.9"},
      {"remark after the value",
       text::gbk("PPP adapter lanshu:\r\n   IPv4 地址 . . . . . . . . . . . . : 10.0.0.5(首选)\r\n"), "10.0.0.5"},
      {"no dial-up connection", ethernet, ""},
      {"section without an address label", ethernet + "PPP adapter lanshu:\r\n   Media State . . . : disconnected\r\n",
       ""},
      {"value at the end of the output", "PPP adapter lanshu:\r\n IP Address. . . . . . . . . . . . : 10.1.2.3",
       "10.1.2.3"},
      // A lone line break ends the value too: the address never carries a second route line.
      {"LF-only output", "PPP adapter lanshu:\n IP Address. . . . . . . . . . . . : 10.1.2.3\nadd 0.0.0.0 mask\r\n",
       "10.1.2.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(TunnelAddressFromIpconfig(c.output), c.address) << c.name;
}

TEST(FillRoutePlaceholders, FillsEveryLine) {
  const std::string list =
      "add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ\r\n"
      "add 5.6.0.0 mask 255.255.0.0 IP METRIC default IF IFZ";
  EXPECT_EQ(FillRoutePlaceholders(list, "10.8.0.7", 12),
            "add 1.2.3.0 mask 255.255.255.0 10.8.0.7 METRIC default IF 12\r\n"
            "add 5.6.0.0 mask 255.255.0.0 10.8.0.7 METRIC default IF 12");
  // Without a tunnel: an empty address and index 0, which the parser later refuses.
  EXPECT_EQ(FillRoutePlaceholders(list, "", 0),
            "add 1.2.3.0 mask 255.255.255.0  METRIC default IF 0\r\n"
            "add 5.6.0.0 mask 255.255.0.0  METRIC default IF 0");
  EXPECT_EQ(FillRoutePlaceholders("", "10.8.0.7", 3), "");
}

}  // namespace
}  // namespace lanshu::tunnel
