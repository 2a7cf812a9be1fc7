// The message encoding of the proxy-tool channel, as a table.
#include <gtest/gtest.h>

#include "proxy/proxy_message.h"
#include "text/gbk.h"

namespace lanshu::proxy {
namespace {

TEST(ProxyMessage, WParamAndDescriptorFollowTheDecimalRules) {
  struct Case {
    std::string pid;
    std::size_t descriptorLength;
    std::uint32_t wParam;
  };
  const Case cases[] = {
      {"12", 20, 21220u},
      {"4321", 20, 4432120u},
      {"7", 9, 179u},
      // Ten digits above 2^32 are reduced modulo 2^32: "7" "4194303" "20" = 7419430320.
      {"4194303", 20, static_cast<std::uint32_t>(7419430320ULL % 4294967296ULL)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeWParam(c.pid, c.descriptorLength), c.wParam) << c.pid;
    const auto back = DecodeWParam(c.wParam, c.pid);
    ASSERT_TRUE(back.has_value()) << c.pid;
    EXPECT_EQ(back->processIdText, c.pid);
    EXPECT_EQ(back->descriptorLength, c.descriptorLength) << c.pid;
  }
  // Without the sender's id, the plain reading is all there is.
  EXPECT_EQ(DecodeWParam(4432120u, std::nullopt)->processIdText, "4321");
  EXPECT_FALSE(DecodeWParam(4432120u, std::string("99")).has_value() &&
               DecodeWParam(4432120u, std::string("99"))->processIdText == "4321");

  const std::string descriptor = DescriptorText(44310360, 18, 44376080);
  EXPECT_EQ(descriptor, "44310360$18&44376080");
  EXPECT_EQ(descriptor.size(), 20u);
  const auto parsed = ParseDescriptor(descriptor);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->replyCellAddress, 44310360u);
  EXPECT_EQ(parsed->commandLength, 18u);
  EXPECT_EQ(parsed->commandAddress, 44376080u);
  // 64-bit addresses are written whole.
  EXPECT_EQ(DescriptorText(140737488355328ULL, 9, 1), "140737488355328$9&1");
  for (const char* bad : {"", "1$2", "1&2$3", "01$2&3", "1$2&3x", "-1$2&3", "1$$2&3", " 1$2&3"}) {
    EXPECT_FALSE(ParseDescriptor(bad).has_value()) << bad;
  }
}

TEST(ProxyMessage, CommandsAreMeasuredInGbkBytes) {
  EXPECT_EQ(text::gbk("添加路径|").size(), 9u);
  EXPECT_EQ(GetDataCommand(), text::gbk("获取数据|1|2|3|4|5"));
  EXPECT_EQ(GetDataCommand().size(), 18u);
  EXPECT_EQ(AddPathCommand(text::gbk("C:\\a\\x.exe")), text::gbk("添加路径|C:\\a\\x.exe|1|2|3|4|5"));
  EXPECT_EQ(AddProxyCommand("u1", "secret", "127.0.0.5", "1080"), text::gbk("添加代理|u1|secret|127.0.0.5|1080"));
  EXPECT_EQ(MaskedCommand(AddProxyCommand("u1", "secret", "127.0.0.5", "1080")),
            text::gbk("添加代理|u1|****|127.0.0.5|1080"));
  EXPECT_EQ(MaskedCommand(GetDataCommand()), GetDataCommand());
}

TEST(ProxyMessage, MessageLinesRoundTripAndRejectOthers) {
  const std::string line = MessageLine(4432120u, 140737488355328ULL);
  EXPECT_EQ(line, "qqqmmmtt!&*^wzd 4432120 140737488355328\n");
  const auto fields = ParseMessageLine(line);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->wParam, 4432120u);
  EXPECT_EQ(fields->lParam, 140737488355328ULL);
  for (const char* bad : {"qqqmmmtt!&*^wzd 1\n", "other 1 2\n", "qqqmmmtt!&*^wzd 99999999999 2\n",
                          "qqqmmmtt!&*^wzd 1 2 3\n", "qqqmmmtt!&*^wzd1 2\n"}) {
    EXPECT_FALSE(ParseMessageLine(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace lanshu::proxy
