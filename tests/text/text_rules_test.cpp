/*
 * Checks the byte-level text rules on GBK strings with table-driven cases. SplitText cuts text at
 * a separator that is never matched inside a double-byte character, and drops only a final empty
 * piece. LeadingInteger reads an optional sign and digits, counting full-width digits, and
 * saturates at the 32-bit limits. The GBK converters are checked for round trips and for what they
 * put in place of what they cannot convert.
 */
#include <gtest/gtest.h>

#include <climits>

#include "text/gbk.h"
#include "text/leading_integer.h"
#include "text/split_text.h"

namespace lanshu::text {
namespace {

using Pieces = std::vector<std::string>;

// An empty expected list means the text splits into no pieces at all; name is printed only when
// its case fails.
struct SplitCase {
  const char* name;
  std::string text;
  std::string separator;
  Pieces expected;
};

TEST(SplitText, FollowsTheSplitterRules) {
  // "码" is GBK C2 EB and "|" is 7C; "獆" (AA 7C) has a trail byte equal to "|",
  // "乗" (81 5C) one equal to "\", and "詜" (D4 7C) another "|".
  const std::string bar2nd = gbk("獆");
  // If this conversion did not give a trail byte equal to "|", every trail-byte case below would
  // pass or fail for the wrong reason, so the test stops here.
  ASSERT_EQ(bar2nd, std::string("\xAA\x7C"));
  const SplitCase cases[] = {
      {"empty text gives no pieces", "", "|", {}},
      {"no separator gives the text", "abc", "|", {"abc"}},
      {"trailing separator adds no empty piece", "3|12|", "|", {"3", "12"}},
      {"inner empty piece stays", "3||12|", "|", {"3", "", "12"}},
      {"leading separator gives an empty first piece", "|3", "|", {"", "3"}},
      {"only a separator gives one empty piece", "|", "|", {""}},
      {"two separators give two empty pieces", "||", "|", {"", ""}},
      {"double bar separator", "a||b||c", "||", {"a", "b", "c"}},
      {"four fields with an empty last field lose it", "n||1.2.3.4||u||", "||", {"n", "1.2.3.4", "u"}},
      {"triple bar: first pair wins", "a|||b", "||", {"a", "|b"}},
      {"CR LF lines", "l1\r\nl2\r\n", "\r\n", {"l1", "l2"}},
      {"LF keeps the CR", "l1\r\nl2", "\n", {"l1\r", "l2"}},
      {"empty line between two LF", "a\n\nb\n", "\n", {"a", "", "b"}},
      {"separator never at a trail byte", "x" + bar2nd + "y|z", "|", {"x" + bar2nd + "y", "z"}},
      {"trail-byte bar then real bar", bar2nd + "|", "|", {bar2nd}},
      {"trail-byte bars of || are not a separator", gbk("獆") + "|" + gbk("詜") + "||q", "||",
       {gbk("獆") + "|" + gbk("詜"), "q"}},
      {"lead byte at the very end", "ab\xC2", "|", {"ab\xC2"}},
      {"Chinese fields", gbk("英雄联盟||2"), "||", {gbk("英雄联盟"), "2"}},
  };
  // EXPECT rather than ASSERT: every case runs and reports on its own, so one broken rule does not
  // hide the others.
  for (const auto& c : cases) {
    EXPECT_EQ(SplitText(c.text, c.separator), c.expected) << c.name;
  }
}

TEST(LeadingInteger, ReadsSignAndDigitsUpToTheFirstOtherCharacter) {
  const struct {
    std::string text;
    std::int32_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"12", 12},
      {"  \t12", 12},
      {"\r\n7", 7},
      {"+5", 5},
      {"-5", -5},
      {"- 5", 0},
      {"+-5", 0},
      {"12abc", 12},
      {"1\r", 1},
      {"0012", 12},
      {"3.9", 3},
      {gbk("１２"), 12},             // full-width digits
      {"1" + gbk("２") + "3", 123},  // mixed widths
      {"-" + gbk("９"), -9},
      {gbk("　") + "5", 0},  // an ideographic space is not white space
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},  // saturates past 32 bits
      {"99999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999999", INT32_MIN},
  };
  for (const auto& c : cases) {
    // The text is shown as UTF-8 so that failures on the full-width and ideographic cases stay
    // readable.
    EXPECT_EQ(LeadingInteger(c.text), c.expected) << "text: " << gbkToUtf8(c.text);
  }
}

TEST(DecimalText, IsThePlainForm) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(12), "12");
  EXPECT_EQ(DecimalText(-7), "-7");
}

TEST(Gbk, RoundTripsAndReplacesWhatItCannotHold) {
  EXPECT_EQ(gbk("信息："), std::string("\xD0\xC5\xCF\xA2\xA3\xBA"));
  EXPECT_EQ(gbkToUtf8(gbk("岚枢网游加速器")), "岚枢网游加速器");
  EXPECT_EQ(gbk("plain ascii"), "plain ascii");
  EXPECT_EQ(utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");  // an emoji has no GBK form
  EXPECT_EQ(utf8ToGbk("a\xE4\xB8" "b"), "a?b");          // a broken UTF-8 sequence
  // A byte that cannot start a GBK character becomes U+FFFD, whose UTF-8 form is these three
  // bytes, and decoding goes on after it.
  EXPECT_EQ(gbkToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(gbkToUtf8("ab\xC2"), "ab\xEF\xBF\xBD");      // a lead byte without its trail
  // The length is given because the literal alone would end the string at its zero byte, and the
  // test needs that byte kept inside the string.
  EXPECT_EQ(upToFirstZero(std::string("ab\0cd", 5)), "ab");
}

}  // namespace
}  // namespace lanshu::text
