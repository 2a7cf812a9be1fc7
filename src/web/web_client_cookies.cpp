// WebClient: the cookie jar, one text "; " + "name=value; " * n. Cookie attributes (path, domain,
// expiry) are never interpreted; the jar goes to every host the same object talks to.
#include <string>
#include <string_view>
#include <vector>

#include "web/http_text.h"
#include "web/web_client.h"

namespace lanshu::web {
namespace {

std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = trimLeadingSpaces(std::string_view(text).substr(start, end - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

// Range [nameStart, end) of the jar entry whose "; " + name begins at `at`; end is just past its ';'.
std::size_t entryEnd(const std::string& jar, std::size_t at, std::size_t nameLength) {
  const std::size_t next = jar.find("; ", at + 2 + nameLength);
  return next == std::string::npos ? jar.size() : next + 1;
}

// The jar goes out as one header line: a cookie with a line break or a zero byte would add lines
// of its own to every later request.
bool cookieTextIsSafe(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

bool WebClient::AddCookies(const std::string& text) {
  bool any = false;
  for (const std::string& piece : pieces(text)) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string::npos || !cookieTextIsSafe(piece)) continue;
    const std::string namePart = piece.substr(0, eq + 1);
    const std::size_t at = m_cookieJar.find("; " + namePart);
    if (at == std::string::npos) {
      m_cookieJar += piece + "; ";
    } else {
      const std::size_t end = entryEnd(m_cookieJar, at, namePart.size());
      m_cookieJar.replace(at + 2, end - 1 - (at + 2), piece);
    }
    any = true;
  }
  return any;
}

bool WebClient::DeleteCookies(const std::string& text) {
  bool any = false;
  for (const std::string& piece : pieces(text)) {
    const std::string namePart = piece.substr(0, piece.find('=')) + "=";
    const std::size_t at = m_cookieJar.find("; " + namePart);
    if (at == std::string::npos) continue;
    const std::size_t end = entryEnd(m_cookieJar, at, namePart.size());
    m_cookieJar.erase(at + 1, end - (at + 1));
    any = true;
  }
  return any;
}

std::string WebClient::GetCookie(const std::string& name, bool whole) const {
  const std::string namePart = name + "=";
  const std::size_t at = m_cookieJar.find("; " + namePart);
  if (at == std::string::npos) return {};
  const std::size_t end = entryEnd(m_cookieJar, at, namePart.size());
  const std::string entry = m_cookieJar.substr(at + 2, end - 1 - (at + 2));
  return whole ? entry : entry.substr(namePart.size());
}

std::string WebClient::GetCookies() const {
  if (m_cookieJar.size() <= 4) return {};
  return m_cookieJar.substr(2, m_cookieJar.size() - 4);
}

void WebClient::SetCookieJar(const std::string& jar) {
  if (!cookieTextIsSafe(jar)) return;
  m_cookieJar = jar.rfind("; ", 0) == 0 ? jar : "; " + jar;
  if (m_cookieJar.size() >= 4 && m_cookieJar.compare(m_cookieJar.size() - 2, 2, "; ") == 0) return;
  if (m_cookieJar.size() == 2) return;
  m_cookieJar += m_cookieJar.back() == ';' ? " " : "; ";
}

void WebClient::mergeSetCookies() {
  // Each Set-Cookie line gives the piece up to its first ';' (the attributes after it are never
  // read). A line without ';' gives its whole value: the piece never reaches past its own line.
  static constexpr std::string_view kKey = "\r\nSet-Cookie:";
  const std::string& headers = m_responseHeaders;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = findNoCase(headers, kKey, from);
    if (at == std::string::npos) return;
    const std::size_t start = at + kKey.size();
    std::size_t lineEnd = headers.find("\r\n", start);
    if (lineEnd == std::string::npos) lineEnd = headers.size();
    from = lineEnd;
    const std::size_t semicolon = headers.find(';', start);
    std::string piece;
    if (semicolon != std::string::npos && semicolon < lineEnd) {
      piece = trimLeadingSpaces(std::string_view(headers).substr(start, semicolon + 1 - start));
    } else {
      piece = trimSpaces(std::string_view(headers).substr(start, lineEnd - start));
      if (piece.empty()) continue;
      piece += ';';
    }
    if (!cookieTextIsSafe(piece)) continue;
    const std::size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    const std::string namePart = piece.substr(0, eq + 1);
    const std::string tail = piece.size() >= 9 ? piece.substr(piece.size() - 9) : std::string();
    const bool deletion = tail == "=deleted;" || tail == "=DELETED;" || tail == "=Deleted;";

    const std::size_t found = m_cookieJar.find("; " + namePart);
    if (found == std::string::npos) {
      if (!deletion) m_cookieJar += piece + " ";
      continue;
    }
    const std::size_t end = entryEnd(m_cookieJar, found, namePart.size());
    if (deletion) {
      m_cookieJar.erase(found + 1, end - (found + 1));
    } else {
      m_cookieJar.replace(found + 2, end - (found + 2), piece);
    }
  }
}

}  // namespace lanshu::web
