/*
 * Splits a GBK byte string at every separator in one forward scan, stepping over double-byte
 * characters whole.
 */
#include "text/split_text.h"

namespace lanshu::text {

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t pieceStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, separator.size(), separator) == 0) {
      pieces.emplace_back(text.substr(pieceStart, i - pieceStart));
      i += separator.size();
      pieceStart = i;
    } else if (static_cast<unsigned char>(text[i]) >= 0x80) {
      i += 2;  // lead byte and trail byte of one character
    } else {
      ++i;
    }
  }
  // For "a||b|" split at "|" the pieces are "a", "" and "b": the empty rest after the final
  // separator is dropped.
  if (pieceStart < text.size()) pieces.emplace_back(text.substr(pieceStart));
  return pieces;
}

}  // namespace lanshu::text
