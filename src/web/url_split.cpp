// URL splitting of the web client. Byte positions; the scheme is matched without regard to case,
// and anything that is not "https://" is spoken as plain http.
#include <algorithm>

#include "text/leading_integer.h"
#include "web/http_text.h"
#include "web/web_client.h"

namespace lanshu::web {

UrlParts SplitUrl(const std::string& input) {
  std::string url = input;
  UrlParts parts;
  std::size_t hostStart = 0;
  if (url.size() > 7 && startsWithNoCase(url, "https://")) {
    parts.scheme = "https://";
    hostStart = 8;
  } else {
    parts.scheme = "http://";
    hostStart = startsWithNoCase(url, "http://") ? 7 : 0;
  }

  std::size_t pathPos = url.find('/', hostStart);
  if (pathPos == std::string::npos) {
    url += '/';
    pathPos = url.size() - 1;
  }

  // The port's colon lies close before the path (a colon further left belongs to something else).
  const std::size_t from = std::max(hostStart, pathPos >= 7 ? pathPos - 7 : std::size_t{0});
  const std::size_t colon = url.find(':', from);
  const bool hasPort = colon != std::string::npos && colon < pathPos;
  if (hasPort) {
    const int port = text::LeadingInteger(std::string_view(url).substr(colon + 1, pathPos - colon - 1));
    parts.port = port <= 10 ? 80 : port;
  } else {
    parts.port = parts.scheme == "https://" ? 443 : 80;
  }
  parts.host = url.substr(hostStart, (hasPort ? colon : pathPos) - hostStart);
  parts.path = url.substr(pathPos);
  return parts;
}

}  // namespace lanshu::web
