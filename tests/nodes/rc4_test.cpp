/*
 * Checks Rc4 against fixed key and text vectors, and that enciphering twice with the same key
 * returns the input, also for text with a NUL and for empty text.
 */
#include <gtest/gtest.h>

#include "nodes/rc4.h"

namespace lanshu::nodes {
namespace {

// Two uppercase digits per byte, high nibble first: byte 0xBB gives "BB".
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(Rc4, MatchesThePublishedTestVectorsAndRoundTrips) {
  // The classic vectors of the cipher's publication.
  EXPECT_EQ(hex(Rc4("Key", "Plaintext")), "BBF316E8D940AF0AD3");
  EXPECT_EQ(hex(Rc4("Wiki", "pedia")), "1021BF0420");
  EXPECT_EQ(hex(Rc4("Secret", "Attack at dawn")), "459448701A190F4FA514250A38D4");

  const std::string key = "&W#7Q(P!3Z>K_9@V)R4<N%8T^Y";
  // The explicit length of 30 keeps the NUL and "tail", which a C string would cut off.
  const std::string text("line one||1.2.3.4||u||k\r\n\0tail", 30);
  const std::string enciphered = Rc4(key, text);
  EXPECT_EQ(enciphered.size(), text.size());
  EXPECT_NE(enciphered, text);
  EXPECT_EQ(Rc4(key, enciphered), text);
  EXPECT_EQ(Rc4(key, ""), "");
}

}  // namespace
}  // namespace lanshu::nodes
