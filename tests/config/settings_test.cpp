// ReadSetting / WriteSetting / LoadMyGames / SaveMyGames on the real file store in a scratch folder.
#include "config/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/file_store.h"
#include "support/scratch_dir.h"
#include "text/gbk.h"

namespace lanshu::config {
namespace {

using lanshu::testing::readFile;
using lanshu::testing::ScratchDir;
using lanshu::testing::writeFile;

class SettingsTest : public ::testing::Test {
 protected:
  // The file path is the one the store was built with.
  std::string file() const { return m_store.path(); }

  ScratchDir m_dir;
  // Members start in declaration order: the scratch folder first, then this store on qmsoft.ini
  // inside it, then the settings wrapper over the store.
  platform::FileSettingsStore m_store{m_dir / "qmsoft.ini"};
  FileSettings m_settings{m_store};
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndEmptyGameList) {
  // No file exists yet, so each read returns the default it is given.
  EXPECT_EQ(ReadSetting(m_store, "STRAT", "12", text::gbk("未设置游戏路径")), text::gbk("未设置游戏路径"));
  EXPECT_EQ(ReadSetting(m_store, "JDXZ", "auto", "0"), "0");
  EXPECT_TRUE(LoadMyGames(m_settings).empty());
}

TEST_F(SettingsTest, WriteCreatesTheFileAndKeepsUserEdits) {
  // The user's own file uses a lower-case section, an upper-case key and spaces around "=". The
  // expected text shows the write replaces only that one line with CR LF. The note and the other
  // section are kept, and a new section is appended at the end.
  writeFile(file(), "; my notes\n[game]\nLIST = 1|\n\n[other]\nx = y\n");
  EXPECT_TRUE(WriteSetting(m_store, "GAME", "list", "3|12|"));
  EXPECT_TRUE(WriteSetting(m_store, "STRAT", "12", text::gbk("D:\\游戏\\demo.exe")));
  EXPECT_EQ(readFile(file()), "; my notes\n[game]\nLIST=3|12|\r\n\n[other]\nx = y\n[STRAT]\r\n12=" +
                                  text::gbk("D:\\游戏\\demo.exe") + "\r\n");
  EXPECT_EQ(ReadSetting(m_store, "strat", "12", ""), text::gbk("D:\\游戏\\demo.exe"));
}

TEST_F(SettingsTest, GameListRoundTripsThroughTheFile) {
  struct Case {
    std::string stored;
    std::vector<std::int32_t> games;
  };
  // Cases: an empty field reads as 0, duplicates are kept, a missing trailing bar is accepted, "
  // 8" reads as 8, "x" reads as 0, a negative id is kept and an empty value gives no games.
  for (const Case& c : {Case{"3|12|7|", {3, 12, 7}}, Case{"3||12|", {3, 0, 12}}, Case{"5|5|", {5, 5}},
                        Case{"3|12", {3, 12}}, Case{" 8|x|-2|", {8, 0, -2}}, Case{"", {}}}) {
    ASSERT_TRUE(WriteSetting(m_store, "GAME", "list", c.stored));
    EXPECT_EQ(LoadMyGames(m_settings), c.games) << c.stored;
  }
  // SaveMyGames writes each id followed by a bar, so {3, 12} is stored as "3|12|".
  SaveMyGames(m_settings, {3, 12});
  EXPECT_EQ(ReadSetting(m_store, "GAME", "list", "DEF"), "3|12|");
  SaveMyGames(m_settings, {});
  EXPECT_EQ(ReadSetting(m_store, "GAME", "list", "DEF"), "");
  // An empty list still writes the key, with an empty value, rather than removing it.
  EXPECT_NE(readFile(file()).find("list=\r\n"), std::string::npos);
}

TEST_F(SettingsTest, LongProgramListReadsBackCut) {
  const std::string paths(11000, 'p');
  ASSERT_TRUE(WriteSetting(m_store, "EXE", "lujing", paths));
  // 11000 characters are written but only the first 10239 come back.
  EXPECT_EQ(ReadSetting(m_store, "EXE", "lujing", ""), paths.substr(0, 10239));
}

TEST_F(SettingsTest, UnreadableFileIsNeverReplaced) {
  // A folder where the file should be: it opens but cannot be read, like a damaged file.
  ASSERT_EQ(::mkdir(file().c_str(), 0700), 0);
  EXPECT_EQ(ReadSetting(m_store, "JDXZ", "auto", "0"), "0");
  EXPECT_FALSE(WriteSetting(m_store, "JDXZ", "auto", "1"));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The folder is still there after the failed write, so the store did not replace it with a file.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsTest, RefusedValueLeavesTheFileAlone) {
  ASSERT_TRUE(WriteSetting(m_store, "STRAT", "12", "a.exe"));
  const std::string before = readFile(file());
  // A value holding a line feed and a section header is refused, and the file bytes stay exactly
  // as before.
  EXPECT_FALSE(WriteSetting(m_store, "STRAT", "12", "evil\n[GAME]\nlist=1|"));
  EXPECT_EQ(readFile(file()), before);
}

}  // namespace
}  // namespace lanshu::config
