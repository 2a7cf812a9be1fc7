#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/node_line.h"
#include "nodes/node_list.h"
#include "nodes/rc4.h"
#include "text/gbk.h"

namespace lanshu::nodes {
namespace {

using Fields = std::vector<std::string>;

TEST(NodeLine, FieldsOfOneLine) {
  struct Case {
    const char* line;
    Fields fields;
  };
  const Case cases[] = {
      {"Tokyo 1||1.2.3.4||user||key", {"Tokyo 1", "1.2.3.4", "user", "key"}},
      {"Tokyo 1||1.2.3.4||user||", {"Tokyo 1", "1.2.3.4", "user"}},          // empty key: three fields
      {"Tokyo 1||1.2.3.4||user||\r", {"Tokyo 1", "1.2.3.4", "user", "\r"}},  // the LF cut keeps the CR
      {"Tokyo 1||||user||key", {"Tokyo 1", "", "user", "key"}},              // empty address
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitFields(c.line), c.fields) << c.line;
}

TEST(NodeLine, GameAndNetworkLineKinds) {
  struct Case {
    const char* line;
    bool game;     // exactly four fields
    bool network;  // exactly five fields
    bool lenient;  // five or more
  };
  const Case cases[] = {
      {"a||1.2.3.4||u||k", true, false, false},
      {"a||1.2.3.4||u||", false, false, false},
      {"a||||u||k", true, false, false},
      {"a||1.2.3.4||u||p||0", false, true, true},
      {"a||1.2.3.4||u||p||0||extra", false, false, true},
      {"# comment", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseGameNodeLine(c.line).has_value(), c.game) << c.line;
    EXPECT_EQ(parseNetworkNodeLine(c.line).has_value(), c.network) << c.line;
    EXPECT_EQ(parseNetworkNodeLineLenient(c.line).has_value(), c.lenient) << c.line;
  }
  EXPECT_EQ(*parseGameNodeLine("a||1.2.3.4||u||k"), (GameNode{"a", "1.2.3.4", "u", "k"}));
  EXPECT_EQ(*parseNetworkNodeLineLenient("a||h||u||p||0||x"), (NetworkNode{"a", "h", "u", "p", "0"}));
}

TEST(NodeLine, PortZeroAloneMarksDialup) {
  struct Case {
    const char* port;
    bool s5;
  };
  const Case cases[] = {{"0", false}, {"00", true}, {" 0", true}, {"0 ", true}, {"1080", true}, {"", true}};
  for (const auto& c : cases) EXPECT_EQ(isS5Port(c.port), c.s5) << '"' << c.port << '"';
}

TEST(NodeLine, TheTwoWaysOfCuttingLines) {
  const std::string crlf = "a||1.1.1.1||u||k\r\nb||2.2.2.2||u||\r\n";
  const std::string lfOnly = "a||1.1.1.1||u||k\nb||2.2.2.2||u||k\n";
  // Windows: CR LF lines; the empty-key line has three fields and is skipped by the consumer.
  EXPECT_EQ(cutLinesAtCrLf(crlf), (Fields{"a||1.1.1.1||u||k", "b||2.2.2.2||u||"}));
  // The game page: LF alone, so the CR stays and the empty-key line has four fields.
  const auto lfCut = cutLinesAtLf(crlf);
  ASSERT_EQ(lfCut.size(), 2u);
  EXPECT_EQ(parseGameNodeLine(lfCut[0])->key, "k\r");
  EXPECT_EQ(parseGameNodeLine(lfCut[1])->key, "\r");
  // An LF-only list is one line for the windows (a line of seven fields, no node), two for the page.
  EXPECT_EQ(cutLinesAtCrLf(lfOnly).size(), 1u);
  EXPECT_FALSE(parseGameNodeLine(cutLinesAtCrLf(lfOnly)[0]));
  EXPECT_EQ(cutLinesAtLf(lfOnly).size(), 2u);
}

TEST(NodeList, UrlsAndDeciphering) {
  EXPECT_EQ(nodeListUrl("http://127.0.0.1:18080", true), "http://127.0.0.1:18080/m/line/guowailist.txt");
  EXPECT_EQ(nodeListUrl("https://127.0.0.1:18080", false), "https://127.0.0.1:18080/m/line/chinalist.txt");

  const std::string key = "&W#7Q(P!3Z>K_9@V)R4<N%8T^Y";
  const std::string plain = text::gbk("东京一区||1.2.3.4||u||k\r\n");
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {"ordinary body", Rc4(key, plain), plain},
      {"text ends at the first zero byte", Rc4(key, plain + std::string("\0rest", 5)), plain},
      {"first deciphered byte zero", Rc4(key, std::string("\0", 1) + plain), ""},
      {"empty body (failed fetch)", "", ""},
  };
  for (const auto& c : cases) {
    std::string asked;
    const std::string got = FetchNodeListFrom("http://h:1", key, true, [&](const std::string& url) {
      asked = url;
      return c.body;
    });
    EXPECT_EQ(got, c.text) << c.what;
    EXPECT_EQ(asked, "http://h:1/m/line/guowailist.txt") << c.what;
  }
  // A body enciphered under another key deciphers to noise without node lines.
  const std::string noise = FetchNodeListFrom("http://h:1", key, false, [&](const std::string&) { return Rc4("x", plain); });
  for (const auto& line : cutLinesAtCrLf(noise)) EXPECT_FALSE(parseGameNodeLine(line));
}

}  // namespace
}  // namespace lanshu::nodes
