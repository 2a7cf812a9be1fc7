/*
 * Tests the add-game list. FillGameRows orders the catalogue into rows by id, SearchGameRows and
 * ContainsText filter names by GBK text, and ClickGameRow decides what a click on a row does to
 * the user's game list. Records are built from UTF-8 literals turned into GBK, and row names are
 * turned back into UTF-8 for comparison.
 */
#include "games/add_game_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "catalogue_fixture.h"
#include "text/gbk.h"

namespace lanshu::games {
namespace {

std::vector<CatalogueRecord> records(std::initializer_list<std::pair<const char*, const char*>> idAndName) {
  std::vector<CatalogueRecord> out;
  // Each record holds its id and GBK name, empty route and icon URLs, and region "1".
  for (const auto& [id, name] : idAndName) out.push_back({id, text::gbk(name), "", "", "1"});
  return out;
}

// The names the rows show, in UTF-8.
std::vector<std::string> utf8(const std::vector<GameRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(text::gbkToUtf8(r.name));
  return out;
}

using Rows = std::vector<std::string>;

TEST(AddGameList, RowsStandAtTheirIds) {
  struct Case {
    const char* what;
    std::vector<CatalogueRecord> records;
    Rows rows;
  };
  // Each id asks for row id - 1: for ids 2, 1, 3, game 2 is appended to the empty list, game 1
  // goes in at row 0 ahead of it, and game 3 asks for row 2, equal to the size, so it is appended.
  const Case cases[] = {
      {"ids 1, 2, 3", records({{"1", "一"}, {"2", "二"}, {"3", "三"}}), {"一", "二", "三"}},
      {"ids 2, 1, 3", records({{"2", "二"}, {"1", "一"}, {"3", "三"}}), {"一", "二", "三"}},
      {"ids 5, 6, 7 stand in line order", records({{"5", "五"}, {"6", "六"}, {"7", "七"}}), {"五", "六", "七"}},
      {"ids 7, 6, 5 append each", records({{"7", "七"}, {"6", "六"}, {"5", "五"}}), {"七", "六", "五"}},
      {"id 0 and junk append", records({{"1", "一"}, {"0", "零"}, {"x", "叉"}}), {"一", "零", "叉"}},
      {"no records", {}, {}},
  };
  // Ids 0 and "x" give no row inside the list and are appended in line order.
  for (const Case& c : cases) EXPECT_EQ(utf8(FillGameRows(c.records)), c.rows) << c.what;
}

// The rows are those of inserting name after name at row id - 1 (appending past the end); the
// list is built without moving rows, and must match that insertion for any order of ids.
TEST(AddGameList, RowsMatchInsertingOneAfterTheOther) {
  // A fixed seed makes every run check the same 200 random lists.
  std::mt19937 random(18);
  for (int round = 0; round < 200; ++round) {
    const int count = static_cast<int>(random() % 60);
    std::vector<CatalogueRecord> recs;
    for (int i = 0; i < count; ++i) {
      // With count 0 the only id is -1, so even an empty or one-record list takes the
      // before-the-start path.
      const int id = static_cast<int>(random() % (count + 3)) - 1;  // -1 .. count + 1: before, inside, after
      recs.push_back({std::to_string(id), "g" + std::to_string(i), "", "", "1"});
    }
    std::vector<GameRow> inserted;
    for (const auto& r : recs) {
      // The model puts each name at row id - 1 and appends it when that row is below zero or not
      // yet present.
      const long position = std::stol(r.id) - 1;
      if (position < 0 || position >= static_cast<long>(inserted.size())) {
        inserted.push_back({r.id, r.name});
      } else {
        inserted.insert(inserted.begin() + position, {r.id, r.name});
      }
    }
    ASSERT_EQ(FillGameRows(recs), inserted) << "round " << round;
  }
}

// Search matches GBK text as a substring of the name, byte for byte, and only where a character
// starts.
TEST(AddGameList, SearchIsCaseSensitiveAndNeverMatchesInsideACharacter) {
  // "乤" is 0x81 0x61: its second byte is the letter 'a'.
  const auto catalogue = records({{"1", "穿越火线"}, {"2", "乤战"}, {"3", "LOL英雄联盟"}, {"4", "a乤"}, {"5", "火炬之光"}});
  struct Case {
    const char* search;
    Rows rows;
  };
  const Case cases[] = {
      {"", {"穿越火线", "乤战", "LOL英雄联盟", "a乤", "火炬之光"}},
      {"火", {"穿越火线", "火炬之光"}},
      {"越火", {"穿越火线"}},
      {"a", {"a乤"}},
      {"lol", {}},
      {"LOL", {"LOL英雄联盟"}},
      {"没有", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(SearchGameRows(catalogue, text::gbk(c.search))), c.rows) << c.search;
  }
}

TEST(AddGameList, ContainsTextStartsMatchesOnlyAtCharacterBoundaries) {
  const std::string name = text::gbk("乤");
  EXPECT_FALSE(ContainsText(name, "a"));
  // A name contains itself, and an empty search text is contained in any name.
  EXPECT_TRUE(ContainsText(name, name));
  EXPECT_TRUE(ContainsText("abc", ""));
  EXPECT_FALSE(ContainsText("", "a"));
  EXPECT_FALSE(ContainsText(std::string("\x81", 1), "a"));  // a lone lead byte at the end
}

// A click returns Nothing without a selected id or for an id no record has, Added when it appends
// the id, and AlreadyListed when the id is in the list already.
TEST(AddGameList, AClickAddsTheGameOfTheRowsIdOrClosesWhenListed) {
  // Ids 2 and 3 share one name, so the cases show the click is decided by the row's id, not by its
  // name.
  const auto catalogue = records({{"1", "穿越火线"}, {"2", "同名"}, {"3", "同名"}, {"4", "问道"}});
  struct Case {
    const char* what;
    std::optional<std::string> selected;
    std::vector<std::int32_t> before;
    AddGameResult result;
    std::vector<std::int32_t> after;
  };
  const Case cases[] = {
      {"no row selected", std::nullopt, {1}, AddGameResult::Nothing, {1}},
      {"id of no record", "9", {1}, AddGameResult::Nothing, {1}},
      {"new game appended", "4", {1}, AddGameResult::Added, {1, 4}},
      {"already listed", "1", {4, 1}, AddGameResult::AlreadyListed, {4, 1}},
      {"two games with one name: the first row's", "2", {}, AddGameResult::Added, {2}},
      {"two games with one name: the second row's", "3", {}, AddGameResult::Added, {3}},
      {"the second of the name while the first is listed", "3", {2}, AddGameResult::Added, {2, 3}},
      {"the second of the name is listed", "3", {3}, AddGameResult::AlreadyListed, {3}},
  };
  for (const Case& c : cases) {
    // Each case works on a copy of its starting list, because ClickGameRow changes the list it is
    // given.
    std::vector<std::int32_t> games = c.before;
    EXPECT_EQ(ClickGameRow(catalogue, c.selected, games), c.result) << c.what;
    EXPECT_EQ(games, c.after) << c.what;
  }
}

}  // namespace
}  // namespace lanshu::games
