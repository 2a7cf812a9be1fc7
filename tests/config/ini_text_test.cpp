/*
 * Tests the INI text reader and writer, which work on a whole file held as bytes. IniRead finds a
 * value by section and key, folding the case of ASCII names, stripping a matched pair of quotes,
 * taking CR, LF or CRLF line ends and reading GBK or UTF-16LE files. IniWrite returns the file's
 * new text with one line changed or added and refuses names or values that would alter the file's
 * structure. Case tables drive both, and each write is read back with IniRead, so the two must
 * agree on every file.
 */
#include "config/ini_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/gbk.h"

namespace lanshu::config {
namespace {

// The bytes of a UTF-16LE file.
std::string utf16le(std::u16string_view text) {
  // Emits each UTF-16 unit low byte first, so '[' (0x005B) becomes 5B 00. A character outside the
  // BMP arrives as two surrogate units.
  std::string out;
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

// One lookup: a file's bytes, the section and key asked for, and the value IniRead must return.
struct ReadCase {
  const char* name;
  std::string file;
  std::string section;
  std::string key;
  std::string expected;  // with the default "DEF"
};

// Lets gtest name a failing case by its name instead of dumping the whole file.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTable, ReadsLikeTheProfileRoutines) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniRead(c.file, c.section, c.key, "DEF"), c.expected) << c.name;
}

// One file edited by hand, holding comments, blank lines, padded keys, a duplicate key and a
// duplicate section, quotes, CRLF and LF mixed, and no final line end.
const std::string kUserEdited =
    "; written by hand\n"
    "\n"
    "[game]\n"
    "  LIST =  3|12|  \n"
    "list=99|\n"  // a second key of the same name: the first wins
    "[STRAT]\r\n"
    "12 = \"C:\\Games\\a b.exe\"\r\n"
    "13='quoted single'\r\n"
    "14=\"only leading\r\n"
    "15=\"\"\r\n"
    "noequals\r\n"
    "[Game]\n"  // a duplicate section: never consulted
    "list=7|\n"
    "extra=1\n"
    "[JDXZ]\n"
    "auto=1";  // no line end at the end of the file

// Cases are named by index because gtest test names may not contain spaces or non-ASCII bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTable,
    ::testing::Values(ReadCase{"empty file", "", "GAME", "list", "DEF"},
                      ReadCase{"missing section", kUserEdited, "EXE", "lujing", "DEF"},
                      ReadCase{"missing key", kUserEdited, "STRAT", "99", "DEF"},
                      ReadCase{"mixed case and spaces", kUserEdited, "GAME", "list", "3|12|"},
                      ReadCase{"quoted value loses its quotes", kUserEdited, "strat", "12", "C:\\Games\\a b.exe"},
                      ReadCase{"single quotes too", kUserEdited, "STRAT", "13", "quoted single"},
                      ReadCase{"one quote stays", kUserEdited, "STRAT", "14", "\"only leading"},
                      ReadCase{"empty quotes give empty", kUserEdited, "STRAT", "15", ""},
                      ReadCase{"key without '=' is missing", kUserEdited, "STRAT", "noequals", "DEF"},
                      ReadCase{"duplicate section: only the first", kUserEdited, "GAME", "extra", "DEF"},
                      ReadCase{"last line without line end", kUserEdited, "jdxz", "AUTO", "1"},
                      ReadCase{"comment is no key", "[A]\n;x=1\n", "A", ";x", "DEF"},
                      ReadCase{"empty value is a value", "[A]\nk=\n", "A", "k", ""},
                      ReadCase{"keys before any section belong to none", "k=1\n[A]\n", "A", "k", "DEF"},
                      ReadCase{"section name trimmed", "[ A ]\nk=1\n", "a", "k", "1"},
                      ReadCase{"header without ']' is no section", "[A\nk=1\n", "A", "k", "DEF"},
                      ReadCase{"value keeps inner '=' and ';'", "[A]\nk= a=b ; c \n", "A", "k", "a=b ; c"},
                      ReadCase{"GBK value", text::gbk("[A]\nk=游戏\n"), "A", "k", text::gbk("游戏")},
                      ReadCase{"a lone CR ends a line", "[A]\rk=1\rj=2\r", "A", "j", "2"},
                      ReadCase{"CR lines: value without the next line", "[A]\rk=1\r[B]\rk=2", "A", "k", "1"},
                      ReadCase{"mixed line ends", "[A]\r\nk=1\n\rj=2\r\n", "A", "j", "2"},
                      ReadCase{"header ends at the last ']'", "[a]b]\nk=1\n", "a]b", "k", "1"},
                      ReadCase{"']' as GBK trail byte is no end", "[\x81]]\nk=1\n", "\x81]", "k", "1"},
                      ReadCase{"only ']' a trail byte: no header", "[A]\n[\x81]\nk=2\n", "A", "k", "2"},
                      ReadCase{"UTF-16LE file", utf16le(u"\uFEFF[A]\r\nk= 游戏 \r\n"), "a", "K", text::gbk("游戏")},
                      ReadCase{"UTF-16LE CR lines", utf16le(u"\uFEFF[A]\rk=1\rj=2"), "A", "j", "2"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The default is trimmed and cut too: 20000 bytes of 'd' come back as kMaxIniValueBytes bytes.
TEST(IniRead, DefaultLosesTrailingBlanksAndIsCut) {
  EXPECT_EQ(IniRead("", "A", "k", "value  \t"), "value");
  EXPECT_EQ(IniRead("", "A", "k", std::string(20000, 'd')).size(), kMaxIniValueBytes);
}

// 12000 bytes are cut to 10239, and a value of exactly 10239 bytes comes back whole, so 10239 is
// the longest value kept.
TEST(IniRead, LongValueIsCutAt10239Bytes) {
  const std::string value(12000, 'x');
  const std::string file = "[EXE]\r\nlujing=" + value + "\r\n";
  EXPECT_EQ(IniRead(file, "EXE", "lujing", ""), std::string(10239, 'x'));
  EXPECT_EQ(IniRead("[EXE]\nlujing=" + std::string(10239, 'y') + "\n", "EXE", "lujing", "").size(), 10239u);
}

TEST(IniNamesEqual, FoldsAsciiOnlyAndKeepsDoubleByteCharactersWhole) {
  EXPECT_TRUE(IniNamesEqual("Game", "gAME"));
  EXPECT_FALSE(IniNamesEqual("Game", "Gam"));
  // 0x81 0x41 and 0x81 0x61 are two different GBK characters whose second bytes are 'A' and 'a'.
  EXPECT_FALSE(
      IniNamesEqual("\x81"
                    "A",
                    "\x81"
                    "a"));
  // ASCII after double-byte characters still folds, so the pairing of bytes follows the characters
  // all the way through.
  EXPECT_TRUE(IniNamesEqual(text::gbk("游戏A"), text::gbk("游戏a")));
}

// One edit: the file before, the section, key and value written, and the exact text expected
// after.
struct WriteCase {
  const char* name;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTable : public ::testing::TestWithParam<WriteCase> {};

// Besides the exact text, the written value must read back unchanged.
TEST_P(IniWriteTable, EditsOneLineAndKeepsTheRest) {
  const WriteCase& c = GetParam();
  Result<std::string> out = IniWrite(c.before, c.section, c.key, c.value);
  ASSERT_TRUE(out.isOk()) << c.name;
  EXPECT_EQ(*out, c.after) << c.name;
  EXPECT_EQ(IniRead(*out, c.section, c.key, "DEF"), c.value) << c.name;
}

// New lines end in CRLF and the lines around them keep their own ends. A replaced line loses its
// padding, and its name keeps the spelling it had in the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTable,
    ::testing::Values(WriteCase{"new file", "", "GAME", "list", "3|12|", "[GAME]\r\nlist=3|12|\r\n"},
                      WriteCase{"empty value", "", "GAME", "list", "", "[GAME]\r\nlist=\r\n"},
                      WriteCase{"new section appended at the end", "[GAME]\r\nlist=3|\r\n", "JDXZ", "auto", "1",
                                "[GAME]\r\nlist=3|\r\n[JDXZ]\r\nauto=1\r\n"},
                      WriteCase{"file without final line end", "[GAME]\nlist=3|", "JDXZ", "auto", "0",
                                "[GAME]\nlist=3|\r\n[JDXZ]\r\nauto=0\r\n"},
                      WriteCase{"key changed in place, LF lines kept", "; mine\n[game]\n  LIST = 1| \n\n[X]\ny=2\n",
                                "GAME", "list", "", "; mine\n[game]\nLIST=\r\n\n[X]\ny=2\n"},
                      WriteCase{"first of duplicate keys and sections", "[A]\nk=1\nk=2\n[A]\nk=3\n", "a", "K", "9",
                                "[A]\nk=9\r\nk=2\n[A]\nk=3\n"},
                      WriteCase{"new key after the section's last key", "[A]\r\nx=1\r\n\r\n; next\r\n[B]\r\nz=3\r\n",
                                "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n\r\n; next\r\n[B]\r\nz=3\r\n"},
                      WriteCase{"new key in a section without keys", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\r\n[B]\n"},
                      WriteCase{"header as last line without line end", "[A]", "A", "k", "v", "[A]\r\nk=v\r\n"},
                      WriteCase{"key without '=' gets its value", "[A]\nflag\n", "A", "flag", "1", "[A]\nflag=1\r\n"},
                      WriteCase{"GBK path value", "[STRAT]\r\n", "STRAT", "12", text::gbk("D:\\游戏\\a.exe"),
                                text::gbk("[STRAT]\r\n12=D:\\游戏\\a.exe\r\n")}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Each pair would either change the file's structure or fail to read back: a line break or NUL in
// the value, ']' in the section, an empty name, a key with '=' or starting with ';' or '[', padded
// names that reading would trim, or a section ending in a GBK lead byte.
TEST(IniWrite, RefusesWhatWouldChangeTheFileStructure) {
  const std::string file = "[GAME]\r\nlist=3|\r\n";
  for (const auto& [section, key, value] : std::initializer_list<std::tuple<std::string, std::string, std::string>>{
           {"GAME", "list", "3|\r\n[GAME]\r\nlist=666|"},
           {"GAME", "list", "a\nb"},
           {"GAME", "list", std::string("a\0b", 3)},
           {"GA]ME", "list", "1"},
           {"", "list", "1"},
           {"GAME", "", "1"},
           {"GAME", "li=st", "1"},
           {"GAME", ";list", "1"},
           {"GAME", "[list", "1"},
           {"GAME", " list", "1"},
           {"GAME", "list\t", "1"},
           {" GAME", "list", "1"},
           {"GAME ", "list", "1"},
           {"GA]ME", "list", "1"},
           {"GAME\x94", "list", "1"}}) {  // its last byte would pair with the header's ']'
    EXPECT_FALSE(IniWrite(file, section, key, value).isOk()) << section << "/" << key;
  }
  EXPECT_EQ(IniRead(file, "GAME", "list", ""), "3|");
}

// A Unicode settings file holds text only: bytes that are no GBK text would not read back.
TEST(IniWrite, UnicodeFileRefusesBytesThatAreNoText) {
  // Twelve bytes: the FF FE byte order mark, then "[G]\r\n" in UTF-16LE.
  const std::string file("\xff\xfe[\0G\0]\0\r\0\n\0", 12);
  EXPECT_TRUE(IniWrite(file, "G", "k", "v").isOk());
  // Bytes that are not GBK text cannot be stored as UTF-16, in a value or in a section name.
  EXPECT_FALSE(IniWrite(file, "G", "k", "1\xff\x1d").isOk());
  EXPECT_FALSE(IniWrite(file, "G\xff", "k", "v").isOk());
}

// Files that other programs wrote: line ends that are a lone CR, a Unicode file, GBK names whose
// second byte is ']'. Every write reads back, and the other bytes stay.
TEST(IniWrite, KeepsTheFilesOwnLineEndsAndEncoding) {
  // For each case the new line gets CRLF, while the lines that were already in the file keep their
  // lone CR or their GBK ']' trail byte.
  struct Case {
    const char* name;
    std::string before, section, key, value, after;
  } cases[] = {
      {"last line ends in a lone CR", "[A]\rk=1\r", "A", "j", "2", "[A]\rk=1\rj=2\r\n"},
      {"CR-only file, key replaced", "[A]\rk=1\rj=2\r", "A", "k", "9", "[A]\rk=9\r\nj=2\r"},
      {"new section after a lone CR", "[A]\rk=1\r", "B", "k", "2", "[A]\rk=1\r[B]\r\nk=2\r\n"},
      {"GBK section with trail ']'", "[\x81]]\r\nk=1\r\n", "\x81]", "k", "2", "[\x81]]\r\nk=2\r\n"},
  };
  for (const auto& c : cases) {
    Result<std::string> out = IniWrite(c.before, c.section, c.key, c.value);
    ASSERT_TRUE(out.isOk()) << c.name;
    EXPECT_EQ(*out, c.after) << c.name;
    EXPECT_EQ(IniRead(*out, c.section, c.key, "DEF"), c.value) << c.name;
  }

  // A UTF-16LE file stays UTF-16LE: the new key goes in as UTF-16LE and a character GBK cannot
  // hold (U+1F600 in the comment) is kept.
  const std::string u16 = utf16le(u"\uFEFF; \U0001F600\r\n[A]\r\nk=1\r\n");
  // The value is given as GBK and is stored in the file as UTF-16LE.
  Result<std::string> out = IniWrite(u16, "A", "p", text::gbk("游戏"));
  ASSERT_TRUE(out.isOk());
  EXPECT_EQ(*out, utf16le(u"\uFEFF; \U0001F600\r\n[A]\r\nk=1\r\np=游戏\r\n"));
  EXPECT_EQ(IniRead(*out, "A", "p", ""), text::gbk("游戏"));
  EXPECT_EQ(IniRead(*out, "A", "k", ""), "1");
  Result<std::string> replaced = IniWrite(*out, "a", "K", "22");
  ASSERT_TRUE(replaced.isOk());
  EXPECT_EQ(IniRead(*replaced, "A", "k", ""), "22");
  // The first 12 bytes are the mark, "; ", U+1F600 as a surrogate pair and the CR, so this shows
  // the character that GBK cannot hold came through two writes untouched.
  EXPECT_EQ(replaced->substr(0, 12), u16.substr(0, 12));
}

// Each round rewrites list and then rewrites auto with the same value. If a rewrite appended
// instead of replacing, sections or lines would pile up, and the final comparison would fail.
TEST(IniWrite, RoundTripsListValuesAndKeepsOtherSections) {
  std::string file;
  for (const char* v : {"3|12|", "3||12|", "5|5|", ""}) {
    Result<std::string> out = IniWrite(file, "GAME", "list", v);
    ASSERT_TRUE(out.isOk());
    file = *out;
    file = *IniWrite(file, "JDXZ", "auto", "1");
    EXPECT_EQ(IniRead(file, "GAME", "list", "DEF"), v);
  }
  EXPECT_EQ(file, "[GAME]\r\nlist=\r\n[JDXZ]\r\nauto=1\r\n");
}

}  // namespace
}  // namespace lanshu::config
