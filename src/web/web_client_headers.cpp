// WebClient: the header block and its default lines.
#include <cstddef>
#include <string>
#include <string_view>

#include "web/http_text.h"
#include "web/web_client.h"

namespace lanshu::web {
namespace {

// A header name as the block holds it: ending in ": ".
std::string completeName(const std::string& name) {
  // Precondition: name is non-empty, since name.back() is read without a check; AddHeader and
  // RemoveHeader return early on an empty rawName. For example "Accept" becomes "Accept: ",
  // "Accept:" becomes "Accept: ", and "Accept: " is returned as it is.
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, ": ") == 0) return name;
  if (name.back() == ':') return name + " ";
  return name + ": ";
}

// Header names and values are single lines: a line break or a zero byte in one would let it add
// header lines of its own.
bool singleLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Replaces the value of the block's line `name` (found without regard to case), or appends the
// line when the block has none.
void putLine(std::string& block, const std::string& name, const std::string& value) {
  if (!singleLine(name) || !singleLine(value)) return;
  // The search includes the leading "\r\n", so it matches only at a line start: "\r\nAccept: "
  // never matches inside "\r\nX-Accept: ". Case is ignored, so an existing "accept: " line is
  // replaced, not duplicated.
  const std::size_t at = findNoCase(block, "\r\n" + name);
  if (at == std::string::npos) {
    block += name + value + "\r\n";
    return;
  }
  // The replaced range is only the value, from just past the name up to the line's "\r\n", so the
  // stored name's case and the line ending stay as they were.
  const std::size_t valueStart = at + 2 + name.size();
  std::size_t end = block.find("\r\n", valueStart);
  if (end == std::string::npos) end = block.size();
  block.replace(valueStart, end - valueStart, value);
}

}  // namespace

// header must be in 0..kHeaderCount-1, because there is no range check. writeHeaderLine relies on
// each index constant, such as kUserAgent, selecting its own name in this table.
const char* WebClient::defaultHeaderName(int header) {
  static constexpr const char* kNames[kHeaderCount] = {
      "Accept: ", "Referer: ", "Accept-Language: ", "User-Agent: ", "Content-Type: ", "Connection: "};
  return kNames[header];
}

// Both sides are lowered, so any case of a completed default name matches. For example
// "user-agent:" completes to "user-agent: " and gives 3. A name that is not a default gives -1.
int WebClient::defaultHeaderIndex(const std::string& completedName) const {
  for (int i = 0; i < kHeaderCount; ++i) {
    if (asciiLower(completedName) == asciiLower(defaultHeaderName(i))) return i;
  }
  return -1;
}

// Only the stored values and flags are reset. Lines already written into m_headerBlock stay until
// a setter writes them again.
void WebClient::ResetDefaultHeaders() {
  m_values[kAccept] = kDefaultAccept;
  m_values[kReferer].clear();
  m_values[kAcceptLanguage] = kDefaultAcceptLanguage;
  m_values[kUserAgent] = kDefaultUserAgent;
  m_values[kContentType] = kDefaultContentType;
  m_values[kConnection] = kDefaultConnection;
  for (auto& added : m_added) added = false;
  m_refererExplicit = false;
}

void WebClient::writeHeaderLine(int header, const std::string& value) {
  // An empty value writes nothing, so it never clears a line that is already in the block.
  if (value.empty()) return;
  if (m_autoHeaders) m_added[header] = true;
  putLine(m_headerBlock, defaultHeaderName(header), value);
}

void WebClient::setHeaderValue(int header, std::optional<std::string> value, const char* fallback) {
  const std::string wanted = value ? *value : std::string(fallback);
  // A rejected value (empty, or with a line break) leaves the earlier stored value in place, and
  // that value is written again. For example, SetUserAgent("") rewrites the current User-Agent
  // line.
  if (!wanted.empty() && singleLine(wanted)) m_values[header] = wanted;
  writeHeaderLine(header, m_values[header]);
}

void WebClient::SetUserAgent(std::optional<std::string> value) {
  setHeaderValue(kUserAgent, std::move(value), kDefaultUserAgent);
}
void WebClient::SetContentType(std::optional<std::string> value) {
  setHeaderValue(kContentType, std::move(value), kDefaultContentType);
}
void WebClient::SetAccept(std::optional<std::string> value) {
  setHeaderValue(kAccept, std::move(value), kDefaultAccept);
}

void WebClient::SetReferer(std::optional<std::string> value) {
  // An explicit value sets m_refererExplicit even when the value itself is rejected. With no
  // value, the current URL is used and the flag is cleared.
  if (value) {
    if (!value->empty() && singleLine(*value)) m_values[kReferer] = *value;
    m_refererExplicit = true;
  } else {
    m_values[kReferer] = m_currentUrl;
    m_refererExplicit = false;
  }
  writeHeaderLine(kReferer, m_values[kReferer]);
}

void WebClient::SetClientAddress(const std::string& address) {
  static constexpr const char* kNames[] = {"X-Forwarded-For: ", "CLIENT_IP: ", "VIA: ", "REMOTE_ADDR: "};
  // All four names get the same address. An empty address removes all four lines.
  for (const char* name : kNames) {
    if (address.empty()) {
      RemoveHeader(name);
    } else {
      AddHeader(name, address);
    }
  }
}

void WebClient::AddHeader(const std::string& rawName, const std::string& value) {
  if (rawName.empty()) return;
  const std::string name = completeName(rawName);
  const int header = defaultHeaderIndex(name);
  // A default header counts as added only when it is given a value. An empty value for a
  // non-cookie name still writes a line of just "Name: ".
  if (m_autoHeaders && header >= 0 && !value.empty()) m_added[header] = true;
  // A Cookie header never enters the block. Its value goes to the jar, and an empty value changes
  // nothing.
  if (asciiLower(name) == "cookie: ") {
    if (!value.empty()) AddCookies(value);
    return;
  }
  putLine(m_headerBlock, name, value);
}

void WebClient::RemoveHeader(const std::string& rawName) {
  if (rawName.empty()) return;
  const std::string name = completeName(rawName);
  const int header = defaultHeaderIndex(name);
  // Removing a default header still marks it as added under m_autoHeaders.
  if (m_autoHeaders && header >= 0) m_added[header] = true;
  const std::size_t at = findNoCase(m_headerBlock, "\r\n" + name);
  if (at == std::string::npos) return;
  const std::size_t lineStart = at + 2;
  const std::size_t end = m_headerBlock.find("\r\n", lineStart);
  // The line is erased together with its "\r\n". A last line that has no ending is erased to the
  // end of the block.
  m_headerBlock.erase(lineStart, end == std::string::npos ? std::string::npos : end + 2 - lineStart);
}

}  // namespace lanshu::web
