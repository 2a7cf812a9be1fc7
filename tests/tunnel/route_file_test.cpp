/*
 * Checks the route-file parser and writer. A valid line is exactly nine tokens separated by single
 * blanks: an action, a network, `mask` and its mask, a gateway or `default`, `METRIC` and a
 * metric, and `IF` and an interface. Any other line becomes one numbered problem instead of a
 * route. Valid lines come back unchanged through FormatRouteLine. Parsing a file keeps each
 * route's source line number across CRLF, LF and empty lines. The writer joins routes with CRLF
 * and writes nothing after the last one.
 */
#include "tunnel/route_file.h"

#include <gtest/gtest.h>

namespace lanshu::tunnel {
namespace {

TEST(RouteFile, ParsesValidLines) {
  struct Case {
    const char* line;
    RouteLine expected;
  };
  const Case cases[] = {
      {"add 1.0.1.0 mask 255.255.255.0 default METRIC default IF default",
       {RouteAction::Add, 0x01000100u, 0xFFFFFF00u, std::nullopt, std::nullopt, std::nullopt}},
      {"delete 223.255.252.0 mask 255.255.254.0 default METRIC default IF default",
       {RouteAction::Delete, 0xDFFFFC00u, 0xFFFFFE00u, std::nullopt, std::nullopt, std::nullopt}},
      {"add 58.64.0.0 mask 255.255.0.0 10.8.0.7 METRIC 20 IF 12",
       {RouteAction::Add, 0x3A400000u, 0xFFFF0000u, 0x0A080007u, 20u, 12u}},
      {"add 0.0.0.0 mask 0.0.0.0 10.8.0.1 METRIC 0 IF default",
       {RouteAction::Add, 0, 0, 0x0A080001u, 0u, std::nullopt}},
      {"add 9.9.9.9 mask 255.255.255.255 default METRIC 9999 IF 2147483647",
       {RouteAction::Add, 0x09090909u, 0xFFFFFFFFu, std::nullopt, 9999u, 2147483647u}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseRouteFile(c.line);
    // The assert guards the index into routes[0] below; on failure the message shows the first
    // problem's reason.
    ASSERT_EQ(parsed.routes.size(), 1u) << c.line << ": " << (parsed.problems.empty() ? "" : parsed.problems[0].reason);
    EXPECT_EQ(parsed.routes[0], c.expected) << c.line;
    // Formatting the parsed route must give back the exact input, so each nullopt is written as
    // `default` again and numbers are written without padding.
    EXPECT_EQ(FormatRouteLine(parsed.routes[0]), c.line);
  }
}

TEST(RouteFile, RejectsEverythingThatIsNotExactlyARoute) {
  // Each line differs from a valid route in one detail. The last lines cover an unfilled
  // placeholder template (IP and IFZ), interface 0, an empty gateway token and shell text inside a
  // token.
  const char* lines[] = {
      "add 1.0.1.0 mask 255.255.255.0 default METRIC default IF",            // 8 tokens
      "add 1.0.1.0 mask 255.255.255.0 default METRIC default IF default x",  // 10 tokens
      "add  1.0.1.0 mask 255.255.255.0 default METRIC default IF default",   // two blanks
      "add\t1.0.1.0 mask 255.255.255.0 default METRIC default IF default",   // tab
      "add 1.0.1.0 mask 255.255.255.0 default METRIC default IF default ",   // trailing blank
      "ADD 1.0.1.0 mask 255.255.255.0 default METRIC default IF default",    // keyword case
      "change 1.0.1.0 mask 255.255.255.0 default METRIC default IF default",
      "add 1.0.1.0 MASK 255.255.255.0 default METRIC default IF default",
      "add 1.0.1.0 mask 255.255.255.0 default metric default IF default",
      "add 1.0.1.0 mask 255.255.255.0 default METRIC default if default",
      "add 1.0.256.0 mask 255.255.255.0 default METRIC default IF default",  // octet > 255
      "add 1.0.01.0 mask 255.255.255.0 default METRIC default IF default",   // leading zero
      "add 1.0.1 mask 255.255.255.0 default METRIC default IF default",      // three parts
      "add 1.0.1.0.0 mask 255.255.255.0 default METRIC default IF default",
      "add 1.0.1.0 mask 255.0.255.0 default METRIC default IF default",    // not contiguous
      "add 1.0.1.1 mask 255.255.255.0 default METRIC default IF default",  // host bits set
      "add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ",           // unfilled
      "add 1.2.3.0 mask 255.255.255.0 10.8.0.7 METRIC default IF 0",       // no interface found
      "add 1.2.3.0 mask 255.255.255.0  METRIC default IF 3",               // empty address
      "add 1.2.3.0 mask 255.255.255.0 default METRIC 10000 IF default",    // metric too high
      "add 1.2.3.0 mask 255.255.255.0 default METRIC -1 IF default",
      "add 1.2.3.0 mask 255.255.255.0 default METRIC default IF 99999999999",
      "add 1.2.3.0 mask 255.255.255.0 default METRIC default IF $(reboot)",
      "add 1.2.3.0;reboot mask 255.255.255.0 default METRIC default IF default",
  };
  for (const char* line : lines) {
    const auto parsed = ParseRouteFile(line);
    EXPECT_TRUE(parsed.routes.empty()) << line;
    // A bad line yields exactly one problem, however many faults it has, and it carries the line's
    // number and a reason.
    ASSERT_EQ(parsed.problems.size(), 1u) << line;
    EXPECT_EQ(parsed.problems[0].lineNumber, 1);
    EXPECT_FALSE(parsed.problems[0].reason.empty());
  }
}

TEST(RouteFile, KeepsLineNumbersAcrossLineEndsAndEmptyLines) {
  const std::string text =
      "add 1.0.1.0 mask 255.255.255.0 default METRIC default IF default\r\n"
      "garbage\r\n"
      "\r\n"
      "delete 1.0.2.0 mask 255.255.254.0 default METRIC default IF default\n"
      "add 1.0.8.0 mask 255.255.248.0 default METRIC default IF default\r\n";
  const auto parsed = ParseRouteFile(text);
  ASSERT_EQ(parsed.routes.size(), 3u);
  EXPECT_EQ(parsed.routeLineNumbers, (std::vector<int>{1, 4, 5}));
  ASSERT_EQ(parsed.problems.size(), 1u);
  EXPECT_EQ(parsed.problems[0].lineNumber, 2);
  EXPECT_EQ(parsed.routes[1].action, RouteAction::Delete);
  EXPECT_EQ(parsed.routes[1].prefixLength(), 23);
  // Empty text gives neither routes nor problems.
  EXPECT_TRUE(ParseRouteFile("").routes.empty());
  EXPECT_TRUE(ParseRouteFile("").problems.empty());
}

TEST(RouteFile, WriterJoinsWithCrLfAndNothingAfterTheLastLine) {
  const std::string text =
      "add 1.0.1.0 mask 255.255.255.0 default METRIC default IF default\r\n"
      "delete 10.0.0.0 mask 255.0.0.0 192.168.1.1 METRIC 5 IF 3";
  // Parsing and then writing gives back the input. Its last line has no line end, and the writer
  // adds none.
  EXPECT_EQ(FormatRouteFile(ParseRouteFile(text).routes), text);
  EXPECT_EQ(FormatRouteFile({}), "");
}

}  // namespace
}  // namespace lanshu::tunnel
