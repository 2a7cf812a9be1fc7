/*
 * Tests the catalogue: parsing "id||name||route||icon||region" lines, lookups by id, and icon
 * fetching through the counting IconServer and the "PIC" test decoder. Each test loads text with
 * setCatalogueText and then calls ParseCatalogue, which builds the records and gets the icons.
 * Lookups are checked only after a parse reports Ok.
 */
#include "games/catalogue.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "games/current_game.h"
#include "text/gbk.h"

namespace lanshu::games {
namespace {

using testing::IconServer;
using testing::line;
using testing::testDecoder;

TEST(Catalogue, AcceptsOrRefusesTextsByTheLineRules) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    std::size_t records;
  };
  // The cases show that one final line feed is accepted but an empty line anywhere fails the
  // parse. A line with fewer than five fields also fails, while records from lines before the bad
  // one are kept, as the counts of 1 show.
  const Case cases[] = {
      {"empty text (failed download)", "", false, 0},
      {"one line without line feed", line("1", "A"), true, 1},
      {"ends with one line feed", line("1", "A") + "\n" + line("2", "B") + "\n", true, 2},
      {"ends with two line feeds", line("1", "A") + "\n\n", false, 1},
      {"empty line between two line feeds", line("1", "A") + "\n\n" + line("2", "B"), false, 1},
      {"CR LF line ends", line("1", "A") + "\r\n" + line("2", "B") + "\r\n", true, 2},
      {"exactly four fields", "1||A||http://r||http://i", false, 0},
      {"four fields after a good line", line("1", "A") + "\n2||B||r||i\n", false, 1},
      {"six fields", line("1", "A") + "||extra", true, 1},
      {"only a line feed", "\n", false, 0},
  };
  for (const Case& c : cases) {
    IconServer server;
    Catalogue catalogue(server.fetch(), testDecoder());
    catalogue.setCatalogueText(c.text);
    EXPECT_EQ(catalogue.ParseCatalogue() == CatalogueStatus::Ok, c.ok) << c.what;
    EXPECT_EQ(catalogue.records().size(), c.records) << c.what;
  }
}

TEST(Catalogue, FieldsAreCopiedAndTheSixthIsIgnored) {
  // With no fetcher and no decoder, parsing the fields still succeeds.
  Catalogue catalogue(nullptr, nullptr);
  // The CR stands before the sixth field, so splitting at "||" leaves it at the end of the region.
  catalogue.setCatalogueText("7||" + text::gbk("穿越火线") + "||http://h/r.txt||http://h/i.png||1\r||six\n");
  ASSERT_EQ(catalogue.ParseCatalogue(), CatalogueStatus::Ok);
  const CatalogueRecord& r = catalogue.records().at(0);
  EXPECT_EQ(r.id, "7");
  EXPECT_EQ(r.name, text::gbk("穿越火线"));
  EXPECT_EQ(r.routeListUrl, "http://h/r.txt");
  EXPECT_EQ(r.iconUrl, "http://h/i.png");
  EXPECT_EQ(r.region, "1\r");  // the CR stays; it is the sixth field that goes
}

TEST(Catalogue, RegionWithCarriageReturnStillReadsAsForeign) {
  Catalogue catalogue(nullptr, nullptr);
  catalogue.setCatalogueText(line("1", "A", "1") + "\r\n" + line("2", "B", "0") + "\r\n");
  ASSERT_EQ(catalogue.ParseCatalogue(), CatalogueStatus::Ok);
  EXPECT_EQ(catalogue.records()[0].region, "1\r");
  // Only the region is set, copied from the parsed record with its CR.
  CurrentGame foreign{.region = catalogue.records()[0].region};
  CurrentGame china{.region = catalogue.records()[1].region};
  // The CR left in "1\r" does not make the record read as China, while the record with region "0"
  // does.
  EXPECT_FALSE(foreign.regionIsChina());
  EXPECT_TRUE(china.regionIsChina());
}

TEST(Catalogue, LookupsCompareTheIdTextByteForByte) {
  IconServer server;
  server.bodies["http://127.0.0.1/icon/3.png"] = "PIC-three";
  server.bodies["http://127.0.0.1/icon/05.png"] = "PIC-five";
  Catalogue catalogue(server.fetch(), testDecoder());
  catalogue.setCatalogueText(line("3", "Three") + "\n" + line("05", "Five") + "\n" + line("3", "Other") + "\n");
  ASSERT_EQ(catalogue.ParseCatalogue(), CatalogueStatus::Ok);

  // Lookups return the first record whose id text matches.
  EXPECT_EQ(catalogue.GameName("3"), "Three");  // first of two lines with one id
  // GameIndex counts from 1: the first line gives 1 and the line with "05" gives 2.
  EXPECT_EQ(catalogue.GameIndex("3"), 1);
  EXPECT_EQ(catalogue.GameIconBytes("3"), "PIC-three");
  EXPECT_NE(catalogue.GameIconPicture("3"), nullptr);
  // Both "3" lines carry the same icon URL, so the cache holds two icons for three records.
  EXPECT_EQ(catalogue.iconCacheSize(), 2u);  // the second "3" shares the first one's icon
  EXPECT_EQ(server.requests.count("http://127.0.0.1/icon/3.png"), 1u);

  // A leading zero in the catalogue never matches the decimal text of the stored id 5.
  EXPECT_EQ(catalogue.GameName("5"), "");
  EXPECT_EQ(catalogue.GameIndex("5"), -1);
  EXPECT_EQ(catalogue.GameIconPicture("5"), nullptr);
  EXPECT_EQ(catalogue.GameIconBytes("5"), "");
  EXPECT_EQ(catalogue.GameIndex("05"), 2);
  // recordAt takes the same 1-based index; -1 and 4, outside the three records, give null.
  EXPECT_EQ(catalogue.recordAt(2)->name, "Five");
  EXPECT_EQ(catalogue.recordAt(-1), nullptr);
  EXPECT_EQ(catalogue.recordAt(4), nullptr);
}

TEST(Catalogue, IconsAreFetchedOncePerRunAndFailuresAreNotRetried) {
  IconServer server;
  server.bodies["http://127.0.0.1/icon/1.png"] = "PIC-one";
  server.bodies["http://127.0.0.1/icon/2.png"] = "not a picture";
  Catalogue catalogue(server.fetch(), testDecoder());
  catalogue.setCatalogueText(line("1", "A") + "\n" + line("2", "B") + "\n" + line("3", "C") + "\n");
  // Parsing three times still fetches each icon URL only once.
  for (int rebuild = 0; rebuild < 3; ++rebuild) ASSERT_EQ(catalogue.ParseCatalogue(), CatalogueStatus::Ok);

  EXPECT_EQ(server.total(), 3);  // every game once, also those the user does not list
  EXPECT_NE(catalogue.GameIconPicture("1"), nullptr);
  EXPECT_EQ(catalogue.GameIconPicture("2"), nullptr);  // bytes kept, but no picture
  EXPECT_EQ(catalogue.GameIconBytes("2"), "not a picture");
  EXPECT_EQ(catalogue.GameIconPicture("3"), nullptr);  // failed download: empty, not retried
  EXPECT_EQ(catalogue.GameIconBytes("3"), "");
}

TEST(Catalogue, TheErrorMessageIsTheSystemText) {
  EXPECT_EQ(catalogueErrorMessage(), text::gbk("游戏列表数据出错！请重启程序！"));
}

}  // namespace
}  // namespace lanshu::games
