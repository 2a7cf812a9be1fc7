// WebClient: life cycle, requests, redirects and the body.
#include "web/web_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/log.h"
#include "web/http_text.h"

namespace lanshu::web {
namespace {

// With a piece limit, ReadBody reads 1024 bytes per piece; without one, it reads 64 times that.
constexpr std::size_t kReadPiece = 1024;

// The Content-Length of a response header text, or 0.
std::size_t declaredContentLength(const std::string& headers) {
  // The leading CR LF makes the match start at a line, so a header such as "X-Content-Length:"
  // does not match.
  static constexpr std::string_view kKey = "\r\nContent-Length:";
  const std::size_t at = findNoCase(headers, kKey);
  if (at == std::string::npos) return 0;
  // strtoull stops at the first non-digit, and an unreadable value gives 0, the same as an absent
  // header.
  return static_cast<std::size_t>(std::strtoull(headers.c_str() + at + kKey.size(), nullptr, 10));
}

}  // namespace

WebClient::~WebClient() { Destroy(); }

void WebClient::Destroy() { Close(); }

// Success depends on the session alone; if the read buffer cannot be allocated, capacity stays 0
// and ReadBody returns empty.
bool WebClient::Open(const std::string& userAgent) {
  m_options = HttpSessionOptions{};
  m_options.userAgent = userAgent;
  m_options.maxConnectionsPerServer = 50;
  m_session = m_transport->openSession(m_options);

  m_readBuffer = {static_cast<char*>(std::calloc(kReadPiece, 1)), std::free};
  m_readCapacity = m_readBuffer ? kReadPiece : 0;
  m_readLength = 0;

  // Both texts start with a two-byte lead; SendBytes drops the header block's CR LF before
  // sending. Close empties both, so Open must run again before further requests.
  m_cookieJar = "; ";
  m_headerBlock = "\r\n";
  ResetDefaultHeaders();
  m_autoHeaders = true;
  m_followRedirects = true;
  m_decodeContent = false;
  return m_session != nullptr;
}

// Releases the handles from request to session, then empties the texts; the port and the flags are
// kept.
void WebClient::Close() {
  m_request.reset();
  m_connection.reset();
  m_session.reset();
  m_readBuffer.reset();
  m_readCapacity = 0;
  m_readLength = 0;
  m_scheme.clear();
  m_host.clear();
  m_currentUrl.clear();
  m_headerBlock.clear();
  m_responseHeaders.clear();
  m_cookieJar.clear();
  for (auto& value : m_values) value.clear();
  m_body.clear();
}

bool WebClient::Reopen(const std::string& userAgent) {
  Close();
  return Open(userAgent.empty() ? std::string(kDefaultUserAgent) : userAgent);
}

// The connection and the request are never copied, so the copy needs its own OpenRequest. The read
// buffer gets a fresh allocation; if that fails, the copy has no buffer and its ReadBody returns
// empty.
std::unique_ptr<WebClient> WebClient::Clone() const {
  auto copy = std::make_unique<WebClient>(*m_transport);
  if (m_session) copy->m_session = m_transport->openSession(m_options);
  copy->m_followRedirects = m_followRedirects;
  copy->m_decodeContent = m_decodeContent;
  copy->m_scheme = m_scheme;
  copy->m_host = m_host;
  copy->m_port = m_port;
  copy->m_currentUrl = m_currentUrl;
  copy->m_headerBlock = m_headerBlock;
  copy->m_body = m_body;
  copy->m_responseHeaders = m_responseHeaders;
  copy->m_cookieJar = m_cookieJar;
  copy->m_cookiesMerged = m_cookiesMerged;
  copy->m_autoHeaders = m_autoHeaders;
  for (int i = 0; i < kHeaderCount; ++i) {
    copy->m_added[i] = m_added[i];
    copy->m_values[i] = m_values[i];
  }
  copy->m_refererExplicit = m_refererExplicit;
  copy->m_isPost = m_isPost;
  if (m_readBuffer) {
    copy->m_readBuffer = {static_cast<char*>(std::calloc(m_readCapacity, 1)), std::free};
    if (copy->m_readBuffer) {
      std::memcpy(copy->m_readBuffer.get(), m_readBuffer.get(), m_readCapacity);
      copy->m_readCapacity = m_readCapacity;
      copy->m_readLength = m_readLength;
    }
  }
  copy->m_options = m_options;
  return copy;
}

void WebClient::SetAutoHeaders(bool on) { m_autoHeaders = on; }
void WebClient::SetFollowRedirects(bool on) { m_followRedirects = on; }
void WebClient::SetDecoding(bool on) { m_decodeContent = on; }

bool WebClient::SetOption(int option, const std::string& value) {
  return m_session && m_session->setOption(option, value);
}

// An unset timeout falls back to 10000, 20000 or 30000 ms. The values stay in m_options for
// sessions opened later, such as by Clone.
void WebClient::SetTimeouts(std::optional<long> connectMs, std::optional<long> sendMs, std::optional<long> receiveMs) {
  m_options.connectTimeoutMs = connectMs.value_or(10000);
  m_options.sendTimeoutMs = sendMs.value_or(20000);
  m_options.receiveTimeoutMs = receiveMs.value_or(30000);
  if (m_session) m_session->configure(m_options);
}

void WebClient::SetProxy(const std::string& proxy, const std::string& user, const std::string& password) {
  m_options.proxy = proxy;
  if (m_connection) {
    m_options.proxyUser = user;
    m_options.proxyPassword = password;
  }
  if (m_session) m_session->configure(m_options);
}

// Every OpenRequest creates a new connection, so credentials must be set after OpenRequest and
// before SendBytes.
bool WebClient::SetCredentials(const std::string& user, const std::string& password) {
  if (!m_connection) return false;
  m_connection->user = user;
  m_connection->password = password;
  return true;
}

bool WebClient::OpenRequest(const std::string& method, const std::string& url) {
  if (!m_session || url.empty()) return false;
  // The URL also goes out as the Referer line: a control byte in it would add header lines.
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  const UrlParts parts = SplitUrl(url);
  m_scheme = parts.scheme;
  m_host = parts.host;
  m_port = parts.port;

  m_body.clear();
  m_responseHeaders.clear();
  m_cookiesMerged = true;

  // The old connection is dropped before the host check, so after a failed open SendBytes refuses
  // to run.
  m_connection.reset();
  if (m_host.empty()) return false;
  m_connection = std::make_unique<Connection>();
  m_connection->secure = m_scheme == "https://";
  m_connection->host = m_host;
  m_connection->port = m_port;

  // The verb is trimmed and upper-cased in ASCII only: " post " becomes "POST", and an empty verb
  // becomes GET.
  std::string verb = asciiLower(trimSpaces(method));
  for (auto& c : verb) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (verb.empty()) verb = "GET";

  // Reload from the server, no cache, no cookie engine and no automatic redirect are properties
  // of every transport; certificates are verified (an invalid one fails the request).
  m_request = std::make_unique<Request>();
  m_request->params.method = verb;
  m_request->params.secure = m_connection->secure;
  m_request->params.host = m_host;
  m_request->params.port = m_port;
  m_request->params.path = parts.path;

  m_currentUrl = url;
  m_isPost = verb == "POST";
  // During a redirect, auto headers are off, so the Referer keeps the URL of the first request.
  if (m_autoHeaders && !m_refererExplicit) m_values[kReferer] = url;
  return true;
}

bool WebClient::SendBytes(const std::string& body) {
  if (!m_request || !m_session || !m_connection) return false;

  if (m_autoHeaders) {
    // Default lines go out in this fixed order, each at most once per request via m_added. A value
    // containing CR, LF or NUL is skipped rather than sent.
    static constexpr int kOrder[] = {kAccept, kReferer, kAcceptLanguage, kUserAgent, kContentType, kConnection};
    for (int header : kOrder) {
      if (header == kContentType && !m_isPost) continue;
      if (m_added[header] || m_values[header].empty()) continue;
      if (m_values[header].find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) continue;
      m_headerBlock += std::string(defaultHeaderName(header)) + m_values[header] + "\r\n";
      m_added[header] = true;
    }
  }
  // Drops the lead: "\r\nAccept: x\r\n" becomes "Accept: x\r\n".
  std::string headers = m_headerBlock.size() >= 2 ? m_headerBlock.substr(2) : std::string();
  const std::string cookies = GetCookies();
  if (!cookies.empty()) headers += "Cookie: " + cookies + "\r\n";
  // Content-Length is sent only for POST; any other verb sends no body at all.
  if (m_isPost) headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";

  HttpRequest& params = m_request->params;
  params.headerLines = headers;
  params.body = m_isPost ? body : std::string();
  params.decodeContent = m_decodeContent;
  params.user = m_connection->user;
  params.password = m_connection->password;
  m_request->response = m_session->send(params);

  readResponseHeaders();

  bool ok = true;
  if (!m_responseHeaders.empty()) {
    mergeSetCookies();
    m_cookiesMerged = true;
    // Empty when there is no Location header or following is off.
    const std::string target = m_followRedirects ? ResolveLocation() : std::string();
    if (!target.empty()) {
      // Depth counts nested SendBytes calls: ten redirects are followed, and an eleventh Location
      // fails the request.
      if (m_redirectDepth >= kMaxRedirects) {
        log::debug("http", "redirect chain too long, request failed: " + m_currentUrl);
        failRequest();
        ok = false;
      } else {
        // The follow-up request is a GET, so the form Content-Type line is removed.
        if (m_isPost) RemoveHeader("Content-Type: ");
        const bool autoHeaders = m_autoHeaders;
        // With auto headers off, the nested GET resends the header block as it stands and leaves
        // m_added alone.
        m_autoHeaders = false;
        ++m_redirectDepth;
        // A redirect whose request cannot even be opened or sent leaves nothing to read.
        ok = OpenRequest("GET", target) && SendBytes(std::string());
        --m_redirectDepth;
        m_autoHeaders = autoHeaders;
        // Drops the request and the body, so ReadBody returns empty.
        if (!ok) failRequest();
      }
    }
  } else {
    m_cookiesMerged = false;
  }

  // Lines added with AddHeader last for one request only; m_added is cleared only outside a
  // redirect.
  m_headerBlock = "\r\n";
  if (m_autoHeaders) {
    for (auto& added : m_added) added = false;
  }
  return ok;
}

void WebClient::failRequest() {
  m_request.reset();
  m_body.clear();
}

void WebClient::readResponseHeaders() {
  if (!m_request || !m_request->response) return;
  std::string text = m_request->response->rawHeaders();
  // A bare CR LF is asked for once more before it counts as no headers.
  if (text == "\r\n") text = m_request->response->rawHeaders();
  if (text == "\r\n") text.clear();
  // A header text too long for the fixed buffer is not looked at for cookies or a redirect.
  if (text.size() >= kHeaderBufferBytes) text.clear();
  m_responseHeaders = text;
}

// The body goes straight into m_body: taken whole from the stack when it holds it in one piece,
// else read into a string reserved by Content-Length and grown geometrically, so that a large
// body is neither copied step by step nor held twice.
const std::string& WebClient::ReadBody(int pieceLimit) {
  // A body already read is returned again without reading.
  if (!m_request || !m_request->response || !m_body.empty() || !m_readBuffer) return m_body;
  HttpResponse& response = *m_request->response;
  // The bound is the smaller of the client's limit and the global cap.
  const std::size_t limit = std::min(m_options.maxBodyBytes, kMaxHttpBodyBytes);
  // Releasing the request as well makes later calls return empty without reading again.
  auto fail = [&](const char* why) -> const std::string& {
    log::debug("http", std::string(why) + ", request failed: " + m_currentUrl);
    m_body.clear();
    m_body.shrink_to_fit();
    m_request.reset();
    return m_body;
  };
  // The body is first taken whole; if the transport reports Unsupported, reading falls through to
  // the loop.
  if (pieceLimit <= 0) {
    switch (response.takeBody(m_body)) {
      case HttpResponse::Take::Taken:
        if (m_body.size() > limit) return fail("response body over the size bound");
        return m_body;
      case HttpResponse::Take::Failed:
        return fail("response body cut short, too large or late");
      case HttpResponse::Take::Unsupported:
        break;
    }
  }
  const std::size_t declared = declaredContentLength(m_responseHeaders);
  // A declared length over the bound reserves nothing.
  if (declared > 0 && declared <= limit) m_body.reserve(declared);
  // Pieces of 1024 bytes count for a piece limit; without one, larger reads cost fewer calls.
  const std::size_t piece = pieceLimit > 0 ? kReadPiece : kReadPiece * 64;
  int pieces = 0;
  for (;;) {
    const std::size_t have = m_body.size();
    // Capacity at least doubles: 65536 bytes with 10 free and a 65536-byte piece reserves 131072.
    if (m_body.capacity() - have < piece) m_body.reserve(std::max(m_body.capacity() * 2, have + piece));
    m_body.resize(have + piece);
    const long n = response.read(m_body.data() + have, piece);
    // The buffer shrinks back to the bytes actually read; a negative count adds nothing before the
    // request fails.
    m_body.resize(have + static_cast<std::size_t>(std::max(n, 0L)));
    if (n < 0) return fail("response body cut short, too large or late");
    if (n == 0) break;
    // A body of exactly the limit passes; one byte more fails.
    if (m_body.size() > limit) return fail("response body over the size bound");
    ++pieces;
    // With pieceLimit 3, reading stops after three non-empty reads even when more remain.
    if (pieceLimit > 0 && pieces >= pieceLimit) break;
  }
  return m_body;
}

std::string WebClient::TakeBody() {
  ReadBody(0);
  // Clearing after the move leaves m_body in a known empty state.
  std::string body = std::move(m_body);
  m_body.clear();
  return body;
}

void WebClient::SetDeadline(long ms) {
  m_options.deadlineMs = ms;
  if (m_session) m_session->configure(m_options);
}

void WebClient::SetCancel(const std::atomic<bool>* cancel) {
  m_options.cancel = cancel;
  if (m_session) m_session->configure(m_options);
}

void WebClient::SetBodyLimit(std::size_t bytes) {
  m_options.maxBodyBytes = std::min(bytes, kMaxHttpBodyBytes);
  if (m_session) m_session->configure(m_options);
}

// Reads the headers and merges their cookies only when none are stored yet.
std::string WebClient::GetAllResponseHeaders() {
  if (m_responseHeaders.empty() && m_request && m_request->response) {
    readResponseHeaders();
    if (!m_responseHeaders.empty()) {
      mergeSetCookies();
      m_cookiesMerged = true;
    }
  }
  return m_responseHeaders;
}

std::string WebClient::GetResponseHeader(const std::string& name) {
  const std::string headers = GetAllResponseHeaders();
  // "Location" matches "\r\nLocation: /a", but not a name that only ends in "Location".
  const std::string key = "\r\n" + name + ":";
  const std::size_t at = findNoCase(headers, key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  const std::size_t end = headers.find("\r\n", start);
  // The value runs to the next CR LF, or to the end of the text, with leading spaces removed.
  return trimLeadingSpaces(
      std::string_view(headers).substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::string WebClient::GetRedirectTarget() {
  // ResolveLocation reads only the stored headers, so they are loaded first.
  GetAllResponseHeaders();
  return ResolveLocation();
}

std::string WebClient::ResolveLocation() const {
  static constexpr std::string_view kKey = "\r\nLocation:";
  const std::size_t at = findNoCase(m_responseHeaders, kKey);
  if (at == std::string::npos) return {};
  const std::size_t start = at + kKey.size();
  const std::size_t end = m_responseHeaders.find("\r\n", start);
  const std::string value = trimSpaces(
      std::string_view(m_responseHeaders).substr(start, end == std::string::npos ? std::string::npos : end - start));
  if (value.empty()) return {};
  if (value[0] == '/') return m_scheme + m_host + ":" + std::to_string(m_port) + value;
  if (startsWithNoCase(value, "http://") || startsWithNoCase(value, "https://")) return value;
  // Relative: replaces the last segment of the current URL. A URL without a path counts as
  // ending in "/" after its host, so the value never lands in the host.
  std::string base = m_currentUrl;
  const std::size_t hostStart = startsWithNoCase(base, "https://") ? 8 : startsWithNoCase(base, "http://") ? 7 : 0;
  if (base.find('/', hostStart) == std::string::npos) base += '/';
  return base.substr(0, base.rfind('/') + 1) + value;
}

}  // namespace lanshu::web
