/*
 * Provides byte-wise text helpers for the web client. Only ASCII A-Z is folded to lower case, so
 * GBK and other high bytes compare unchanged. The prefix test is built on findNoCase.
 */
#include "web/http_text.h"

#include <algorithm>

namespace lanshu::web {
namespace {

char lowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string asciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowerByte);
  return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  // Searches just the prefix-length slice and asks for a match at position 0.
  return text.size() >= prefix.size() && findNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Example: findNoCase("Content-Type", "TYPE") returns 8. An empty needle matches at `from` when
// `from` is within the text, including its end.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (from >= text.size() || text.size() - from < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lowerByte(text[i + k]) == lowerByte(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Strips spaces and tabs from both ends.
std::string trimSpaces(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// Only ' ' is stripped; a leading tab is kept.
std::string trimLeadingSpaces(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size() && text[b] == ' ') ++b;
  return std::string(text.substr(b));
}

}  // namespace lanshu::web
