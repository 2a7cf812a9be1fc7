#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lanshu::text {

// The one text splitter of the program (separators "\n", "\r\n", "||" and "|").
// - an empty text gives no pieces;
// - the text before each separator is a piece, even when empty;
// - the rest after the last separator is a piece only when it is not empty;
// - a byte >= 0x80 and the byte after it are one character: a separator is never found at the
//   second byte of a double-byte GBK character.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

}  // namespace lanshu::text
