#pragma once
// Small byte-text helpers of the web client: header names and URL schemes are matched without
// regard to ASCII case; everything else is byte-wise.

#include <cstddef>
#include <string>
#include <string_view>

namespace lanshu::web {

std::string asciiLower(std::string_view text);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
// Position of `needle` in `text` at or after `from`, ASCII case ignored; npos when absent.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from = 0);
std::string trimSpaces(std::string_view text);
std::string trimLeadingSpaces(std::string_view text);

}  // namespace lanshu::web
