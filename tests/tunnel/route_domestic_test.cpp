/*
 * Checks the built-in domestic route lists. The add and delete texts made from domesticBlocks()
 * must be CRLF-joined lines in the route-file format, with the blocks in the same order. The block
 * table itself must be ascending, non-overlapping, aligned to its prefixes and line-for-line equal
 * to data/domestic/cn_ipv4.txt.
 */
#include "tunnel/route_domestic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tunnel/route_file.h"

namespace lanshu::tunnel {
namespace {

// Splits on CRLF only and always keeps the last piece: "a\r\nb" gives {a, b}, while "a\r\n" gives
// {a, ""}, so a trailing CRLF would show up as an empty last line.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

TEST(DomesticLists, FirstAndLastLinesAndJoining) {
  const std::string add = DomesticAddList();
  const std::string del = DomesticDeleteList();
  const auto addLines = crlfLines(add);
  const auto delLines = crlfLines(del);
  EXPECT_EQ(addLines.front(), "add 1.0.1.0 mask 255.255.255.0 default METRIC default IF default");
  EXPECT_EQ(addLines.back(), "add 223.255.252.0 mask 255.255.254.0 default METRIC default IF default");
  EXPECT_EQ(delLines.front(), "delete 1.0.1.0 mask 255.255.255.0 default METRIC default IF default");
  EXPECT_EQ(delLines.back(), "delete 223.255.252.0 mask 255.255.254.0 default METRIC default IF default");
  // The lines are joined with CRLF, not terminated by it.
  EXPECT_NE(add.substr(add.size() - 2), "\r\n");
  EXPECT_EQ(add.find('\n'), add.find("\r\n") + 1);  // no bare LF
  EXPECT_EQ(addLines.size(), domesticBlocks().size());
  // Same blocks, same order: each delete line is its add line with the other verb.
  ASSERT_EQ(addLines.size(), delLines.size());
  for (std::size_t i = 0; i < addLines.size(); ++i) {
    ASSERT_EQ("delete" + addLines[i].substr(3), delLines[i]) << i;
  }
  // Every line is a valid route of the format.
  const auto parsed = ParseRouteFile(add);
  EXPECT_TRUE(parsed.problems.empty());
  EXPECT_EQ(parsed.routes.size(), addLines.size());
}

TEST(DomesticLists, BlocksAreAscendingDisjointAndMatchTheDataFile) {
  const auto blocks = domesticBlocks();
  ASSERT_GT(blocks.size(), 5000u);
  std::uint64_t previousEnd = 0;
  for (const auto& b : blocks) {
    ASSERT_GE(b.prefixLength, 8);
    ASSERT_LE(b.prefixLength, 32);
    ASSERT_EQ(b.network & ~PrefixNetmask(b.prefixLength), 0u) << FormatDottedIpv4(b.network);
    ASSERT_GE(b.network, previousEnd) << FormatDottedIpv4(b.network);
    previousEnd = std::uint64_t{b.network} + (std::uint64_t{1} << (32 - b.prefixLength));
  }
  std::ifstream file(std::string(LANSHU_SOURCE_DIR) + "/data/domestic/cn_ipv4.txt");
  ASSERT_TRUE(file) << "data/domestic/cn_ipv4.txt";
  std::size_t i = 0;
  std::string line;
  while (std::getline(file, line)) {
    // Blank and # lines are skipped; every other line must be block i written as "a.b.c.d/len",
    // and the final count rules out extra blocks.
    if (line.empty() || line[0] == '#') continue;
    ASSERT_LT(i, blocks.size());
    EXPECT_EQ(line, FormatDottedIpv4(blocks[i].network) + "/" + std::to_string(blocks[i].prefixLength));
    ++i;
  }
  EXPECT_EQ(i, blocks.size());
}

}  // namespace
}  // namespace lanshu::tunnel
