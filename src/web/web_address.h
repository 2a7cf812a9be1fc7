#pragma once
// Which addresses the client hands to the desktop's browser or to the updater: web pages only.
// Anything else (file:, javascript:, a bare path, an address with spaces or control bytes) could
// make the opener run or reveal something on this machine, so it is refused.

#include <string>

namespace lanshu::web {

// True for "http://HOST..." or "https://HOST..." (scheme in any case) with a non-empty host and
// only printable ASCII bytes that are safe on a command line (no spaces, quotes or backslashes).
bool IsWebAddress(const std::string& address);

}  // namespace lanshu::web
