/*
 * Reads the integer at the start of a text and writes an integer in decimal. LeadingInteger makes
 * one forward pass: white space, an optional sign, then ASCII digits or two-byte full-width GBK
 * digits, clamping to 32 bits only at the end.
 */
#include "text/leading_integer.h"

#include <limits>

namespace lanshu::text {

std::int32_t LeadingInteger(std::string_view text) {
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate in 64 bits and stop growing once past the 32-bit range.
  constexpr std::int64_t limit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  std::int64_t value = 0;
  while (i < text.size()) {
    int digit;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
      digit = c - '0';
      i += 1;
    } else if (c == 0xA3 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xB0 &&
               static_cast<unsigned char>(text[i + 1]) <= 0xB9) {
      // The trail byte gives the digit: the pair A3 B7 reads as 7.
      digit = static_cast<unsigned char>(text[i + 1]) - 0xB0;
      i += 2;
    } else {
      break;
    }
    // Growth stops at the first value above 2^31, so eleven nines stop at 9999999999 and the
    // 64-bit sum never overflows; 2^31 itself is still reached, so "-2147483648" returns INT32_MIN
    // exactly.
    if (value <= limit) value = value * 10 + digit;
  }
  if (negative) {
    value = -value;
    return value < std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::min()
                                                            : static_cast<std::int32_t>(value);
  }
  return value > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                          : static_cast<std::int32_t>(value);
}

std::string DecimalText(std::int64_t value) { return std::to_string(value); }

}  // namespace lanshu::text
