#pragma once
// WebClient: a small HTTP/1.1 client object that owns one connection to one server at a time and
// applies the program's own rules: default request header lines in a fixed order, a cookie jar
// kept as one text, redirects followed inside SendBytes, and the body collected in one growing
// buffer. The HTTP stack underneath (HttpTransport) moves bytes only.
//
// Texts are GBK byte strings. Not thread-safe: one object belongs to one thread at a time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "web/http_transport.h"

namespace lanshu::web {

inline constexpr const char* kDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
inline constexpr const char* kDefaultAccept = "text/html, application/xhtml+xml, */*";
inline constexpr const char* kDefaultAcceptLanguage = "zh-cn";
inline constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";
inline constexpr const char* kDefaultConnection = "Keep-Alive";

// Redirects followed one inside the other before the request counts as failed.
inline constexpr int kMaxRedirects = 10;
// A response header text of this size or more yields no cookies and no redirect.
inline constexpr std::size_t kHeaderBufferBytes = 10240;

// The parts of a URL as the client splits it.
struct UrlParts {
  std::string scheme;  // "http://" or "https://"
  std::string host;
  int port = 80;
  std::string path;  // from the first '/' after the host, query included; "/" when there is none
};
UrlParts SplitUrl(const std::string& url);

class WebClient {
 public:
  // Requests go through `transport`, which must outlive the client (and its clones).
  explicit WebClient(HttpTransport& transport) : m_transport(&transport) {}
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  void Destroy();
  // A copy of the texts, flags and bytes. Handles are not shared: the copy opens its own session
  // when this object has one, and has no connection or request open.
  std::unique_ptr<WebClient> Clone() const;
  bool Open(const std::string& userAgent = kDefaultUserAgent);
  void Close();
  void ResetDefaultHeaders();
  bool Reopen(const std::string& userAgent = kDefaultUserAgent);
  void SetAutoHeaders(bool on = true);
  void SetFollowRedirects(bool on = true);
  bool SetOption(int option, const std::string& value);
  void SetTimeouts(std::optional<long> connectMs = std::nullopt, std::optional<long> sendMs = std::nullopt,
                   std::optional<long> receiveMs = std::nullopt);
  // Longest a request may take from its start to the end of its body (each redirect anew).
  void SetDeadline(long ms);
  // Largest body a request may deliver (at most kMaxHttpBodyBytes).
  void SetBodyLimit(std::size_t bytes);
  // A flag that stops the transfers of this client when it turns true (it must outlive them).
  void SetCancel(const std::atomic<bool>* cancel);
  void SetProxy(const std::string& proxy, const std::string& user = {}, const std::string& password = {});
  bool SetCredentials(const std::string& user = {}, const std::string& password = {});
  void SetDecoding(bool on = true);
  void AddHeader(const std::string& name, const std::string& value);
  void RemoveHeader(const std::string& name);
  bool OpenRequest(const std::string& method, const std::string& url);
  bool OpenRequest(const std::string& url) { return OpenRequest("GET", url); }
  bool SendText(const std::string& body) { return SendBytes(body); }
  bool SendBytes(const std::string& body);
  // The body of the response (up to `pieceLimit` pieces of 1024 bytes; 0: all of it). A body cut
  // short, over the bound or past the deadline is a failed request: empty.
  const std::string& ReadBody(int pieceLimit = 0);
  // The whole body, moved out of the client (what HttpGet returns, without a second copy).
  std::string TakeBody();
  std::string ReadBodyText(int pieceLimit = 0) { return ReadBody(pieceLimit); }
  std::string ReadBodyUtf8(int pieceLimit = 0);
  std::string GetResponseHeader(const std::string& name);
  std::string GetAllResponseHeaders();
  std::string GetRedirectTarget();
  std::string ResolveLocation() const;
  void SetUserAgent(std::optional<std::string> value = std::nullopt);
  void SetReferer(std::optional<std::string> value = std::nullopt);
  void SetContentType(std::optional<std::string> value = std::nullopt);
  void SetAccept(std::optional<std::string> value = std::nullopt);
  void SetClientAddress(const std::string& address);
  bool AddCookies(const std::string& pieces);
  bool DeleteCookies(const std::string& names);
  std::string GetCookie(const std::string& name, bool whole) const;
  std::string GetCookies() const;
  void SetCookieJar(const std::string& jar);

  // Read-only views for the program's own checks and for tests.
  const std::string& cookieJar() const { return m_cookieJar; }
  const std::string& headerBlock() const { return m_headerBlock; }
  const std::string& currentUrl() const { return m_currentUrl; }
  bool cookiesMerged() const { return m_cookiesMerged; }

 private:
  enum DefaultHeader { kAccept, kReferer, kAcceptLanguage, kUserAgent, kContentType, kConnection, kHeaderCount };
  struct Connection {
    bool secure = false;
    std::string host;
    int port = 0;
    std::string user;      // secret
    std::string password;  // secret
  };
  struct Request {
    HttpRequest params;
    std::unique_ptr<HttpResponse> response;
  };

  static const char* defaultHeaderName(int header);
  int defaultHeaderIndex(const std::string& completedName) const;
  void writeHeaderLine(int header, const std::string& value);
  void setHeaderValue(int header, std::optional<std::string> value, const char* fallback);
  void mergeSetCookies();
  void readResponseHeaders();
  void failRequest();

  // Fields in the order of the object's description; the handles are the transport's objects.
  HttpTransport* m_transport;              // never null
  std::unique_ptr<HttpSession> m_session;  // internet handle
  std::unique_ptr<Connection> m_connection;          // connection handle
  std::unique_ptr<Request> m_request;                // request handle
  bool m_followRedirects = false;
  bool m_decodeContent = false;
  std::string m_scheme;
  std::string m_host;
  std::int32_t m_port = 0;
  std::string m_currentUrl;
  std::string m_headerBlock;
  std::string m_body;
  std::string m_responseHeaders;
  std::string m_cookieJar;
  bool m_cookiesMerged = false;
  bool m_autoHeaders = false;
  bool m_added[kHeaderCount] = {};
  std::string m_values[kHeaderCount];
  bool m_refererExplicit = false;
  bool m_isPost = false;
  std::unique_ptr<char, void (*)(void*)> m_readBuffer{nullptr, nullptr};
  std::size_t m_readCapacity = 0;
  std::size_t m_readLength = 0;

  // Not in the original record: the options of the internet handle, and how deep in a redirect
  // chain the current SendBytes runs.
  HttpSessionOptions m_options;
  int m_redirectDepth = 0;
};

}  // namespace lanshu::web
