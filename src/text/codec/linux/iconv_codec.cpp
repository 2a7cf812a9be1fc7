// The GBK codec of Linux builds: glibc's iconv. This is the one file under src/text that may use
// a platform header; a Windows build swaps it for MultiByteToWideChar / WideCharToMultiByte.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "text/gbk.h"

namespace lanshu::text {
namespace {

// Converts with iconv; on a byte that cannot be converted, appends `replacement` and skips
// `skipBytes(in)` input bytes so that one bad byte never ends the conversion.
template <class Skip>
std::string convert(const char* to, const char* from, std::string_view input, std::string_view replacement,
                    Skip skipBytes) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
  std::string out;
  out.reserve(input.size() * 3 / 2 + 4);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a truncated sequence at the end): replace and move on.
    out.append(replacement);
    const size_t skip = std::min(inLeft, skipBytes(std::string_view(in, inLeft)));
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

size_t utf8SequenceLength(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // Stop at the first byte that is not a continuation byte, so a broken sequence costs one '?'.
  for (size_t i = 1; i < n; ++i) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
  }
  return n;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
  return convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", [](std::string_view) { return size_t{1}; });
}

std::string utf8ToGbk(std::string_view utf8) {
  return convert("GBK", "UTF-8", utf8, "?", utf8SequenceLength);
}

}  // namespace lanshu::text
