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

  // The descriptor keeps the product's shape; its outer fields are no addresses any more.
  EXPECT_EQ(DescriptorText(18), "0$18&0");
  EXPECT_EQ(ParseDescriptor("0$18&0"), std::optional<std::size_t>(18));
  EXPECT_EQ(ParseDescriptor("0$0&0"), std::optional<std::size_t>(0));
  for (const char* bad : {"", "1$2", "0$2", "1$2&0", "0$2&1", "0$02&0", "0$2&0x", "0$-1&0", "0$$2&0", " 0$2&0"}) {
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

TEST(ProxyMessage, TheWholeCommandTravelsOnTheLineAndNoByteOfItEndsTheLine) {
  // The documented example: process 4321, "获取数据|1|2|3|4|5" (18 GBK bytes), descriptor of 6 bytes.
  EXPECT_EQ(MessageLine("4321", GetDataCommand()),
            "qqqmmmtt!&*^wzd 443216 0$18&0 bbf1c8a1cafdbedd7c317c327c337c347c35\n");
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  const std::string commands[] = {
      GetDataCommand(),
      AddPathCommand(text::gbk("/opt/游戏 b/a\nb\r c|d.exe")),
      AddPathCommand(everyByte),
      "",
  };
  for (const auto& command : commands) {
    const std::string line = MessageLine("1234567", command);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ended once";
    const auto fields = ParseMessageLine(line);
    ASSERT_TRUE(fields.has_value()) << line;
    EXPECT_EQ(fields->command, command);
    EXPECT_EQ(fields->descriptor, DescriptorText(command.size()));
    const auto w = DecodeWParam(fields->wParam, std::string("1234567"));
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->descriptorLength, fields->descriptor.size());
  }
  const std::string tooLong(kMaxCommandBytes + 1, 'a');
  EXPECT_FALSE(ParseMessageLine(MessageLine("12", tooLong)).has_value());
  EXPECT_TRUE(ParseMessageLine(MessageLine("12", std::string(kMaxCommandBytes, 'a'))).has_value());
  for (const char* bad : {
           "qqqmmmtt!&*^wzd 21016 0$1&0\n",           // no command field
           "qqqmmmtt!&*^wzd 21016 0$1&0 4\n",         // half a byte
           "qqqmmmtt!&*^wzd 21016 0$1&0 4142\n",      // more bytes than the descriptor says
           "qqqmmmtt!&*^wzd 21016 0$1&0 4G\n",        // not hex
           "qqqmmmtt!&*^wzd 21016 0$1&0 4A\n",        // upper case is not what the sender writes
           "qqqmmmtt!&*^wzd 21016 9$1&9 41\n",        // an address where none may be
           "qqqmmmtt!&*^wzd 99999999999 0$1&0 41\n",  // wParam beyond 32 bits
           "qqqmmmtt!&*^wzd  21016 0$1&0 41\n",
           "other 21016 0$1&0 41\n",
           "qqqmmmtt!&*^wzd 21016 0$1&0 41 42\n",
       }) {
    EXPECT_FALSE(ParseMessageLine(bad).has_value()) << bad;
  }
  EXPECT_EQ(ParseAnswerLine(AnswerLine(kReplyAcknowledged)), std::optional<unsigned char>(2));
  EXPECT_EQ(ParseAnswerLine("1\n"), std::optional<unsigned char>(1));
  for (const char* bad : {"", "\n", "x\n", "02\n", "256\n", "2 \n"})
    EXPECT_FALSE(ParseAnswerLine(bad).has_value()) << bad;
}

}  // namespace
}  // namespace lanshu::proxy
