// The program list's rules as a model: loading and storing "EXE"/"lujing", adding (the same path
// twice too), the chosen row and its removal, and the file name a row shows.
#include <gtest/gtest.h>

#include "proxy/program_rows.h"
#include "support/map_settings.h"
#include "text/gbk.h"

namespace lanshu::proxy {
namespace {

std::vector<std::string> paths(const ProgramRows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows.rows()) out.push_back(row.path);
  return out;
}

TEST(ProgramRowsTest, TheStoredListRoundTripsExactly) {
  const struct {
    std::string stored;
    std::vector<std::string> paths;
    std::string storedAgain;  // what saving the loaded rows writes
  } cases[] = {
      {"C:\\a\\x.exe|D:\\y.exe|", {"C:\\a\\x.exe", "D:\\y.exe"}, "C:\\a\\x.exe|D:\\y.exe|"},
      {"/usr/bin/a|/usr/bin/a|", {"/usr/bin/a", "/usr/bin/a"}, "/usr/bin/a|/usr/bin/a|"},
      {"", {}, ""},
      // No final "|": the last piece is a row all the same, and is stored with its "|".
      {"/a|/b", {"/a", "/b"}, "/a|/b|"},
      // An inner empty piece is a row (with an empty path); a trailing one is not.
      {"/a||/b|", {"/a", "", "/b"}, "/a||/b|"},
      {text::gbk("/opt/游戏/运行|"), {text::gbk("/opt/游戏/运行")}, text::gbk("/opt/游戏/运行|")},
  };
  for (const auto& c : cases) {
    lanshu::testing::MapSettings settings;
    settings["EXE/lujing"] = c.stored;
    ProgramRows rows;
    rows.choose(0);
    rows.loadFrom(settings);
    EXPECT_EQ(paths(rows), c.paths) << c.stored;
    EXPECT_EQ(rows.chosen(), -1) << "a loaded list has no choice";
    EXPECT_EQ(rows.stored(), c.storedAgain);
    ASSERT_TRUE(rows.saveTo(settings));
    EXPECT_EQ(settings.writes, std::vector<std::string>{"EXE/lujing=" + c.storedAgain});
  }
  // Nothing stored yet: an empty list.
  lanshu::testing::MapSettings empty;
  ProgramRows rows;
  rows.loadFrom(empty);
  EXPECT_EQ(rows.size(), 0);
}

TEST(ProgramRowsTest, AddedRowsKeepTheirOrderAndTheSamePathMayStandTwice) {
  ProgramRows rows('/', [](const std::string& path) { return path == "/usr/bin/a" ? "/icons/a.png" : ""; });
  EXPECT_EQ(rows.add("/usr/bin/a"), 0);
  EXPECT_EQ(rows.add("/opt/b"), 1);
  EXPECT_EQ(rows.add("/usr/bin/a"), 2);
  EXPECT_EQ(rows.add(""), -1) << "no path, no row";
  EXPECT_EQ(paths(rows), (std::vector<std::string>{"/usr/bin/a", "/opt/b", "/usr/bin/a"}));
  EXPECT_EQ(rows.stored(), "/usr/bin/a|/opt/b|/usr/bin/a|");
  const ProgramRow expected{"a", text::gbk("未代理"), "", "/usr/bin/a", "/icons/a.png"};
  EXPECT_EQ(rows.rows()[0], expected);
  EXPECT_EQ(rows.rows()[2], expected);
  EXPECT_EQ(rows.rows()[1].icon, "") << "a program without an icon has none";

  rows.choose(1);
  rows.add("/opt/c");
  EXPECT_EQ(rows.chosen(), 1) << "an added row leaves the choice alone";
}

TEST(ProgramRowsTest, OnlyTheChosenRowIsRemovedAndOnlyOnce) {
  ProgramRows rows;
  rows.load("/a|/b|/c|");
  EXPECT_EQ(rows.removeChosen(), -1) << "nothing chosen: nothing removed";

  // A choice out of range is no choice.
  for (const int outOfRange : {3, -1, -7, 100}) {
    rows.choose(1);
    rows.choose(outOfRange);
    EXPECT_EQ(rows.chosen(), -1) << outOfRange;
    EXPECT_EQ(rows.removeChosen(), -1) << outOfRange;
  }
  EXPECT_EQ(rows.size(), 3);

  rows.choose(1);
  EXPECT_EQ(rows.removeChosen(), 1);
  EXPECT_EQ(paths(rows), (std::vector<std::string>{"/a", "/c"}));
  EXPECT_EQ(rows.chosen(), -1);
  EXPECT_EQ(rows.removeChosen(), -1) << "a second click removes nothing more";

  rows.choose(1);  // the last row
  EXPECT_EQ(rows.removeChosen(), 1);
  rows.choose(0);
  EXPECT_EQ(rows.removeChosen(), 0);
  EXPECT_EQ(rows.stored(), "");
  rows.choose(0);
  EXPECT_EQ(rows.chosen(), -1) << "an empty list has nothing to choose";
}

TEST(ProgramRowsTest, AResetPutsEveryRowBackToNotProxied) {
  ProgramRows rows;
  rows.load("/a|/b|");
  rows.resetStatus();
  for (const auto& row : rows.rows()) {
    EXPECT_EQ(row.status, text::gbk("未代理"));
    EXPECT_EQ(row.proxyAddress, "");
  }
}

TEST(ProgramRowsTest, TheNameIsTheTextAfterTheLastSeparator) {
  const std::string trail = "\x81\x5c";
  const struct {
    std::string path;
    char separator;
    std::string name;
  } cases[] = {
      {"C:\\a\\x.exe", '\\', "x.exe"},
      {"/opt/b/run.sh", '/', "run.sh"},
      {"plain", '/', "plain"},
      {"/opt/dir/", '/', ""},
      // A "\" that is the second byte of a GBK character (0x81 0x5C) is no separator.
      {trail + "\\x.exe", '\\', "x.exe"},
      {"C:\\a\\" + trail + "x.exe", '\\', trail + "x.exe"},
      {trail, '\\', trail},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramName(c.path, c.separator), c.name) << c.path;
  ProgramRows windows('\\');
  windows.add("C:\\a\\x.exe");
  EXPECT_EQ(windows.rows()[0].name, "x.exe");
}

}  // namespace
}  // namespace lanshu::proxy
