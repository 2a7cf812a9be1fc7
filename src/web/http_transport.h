#pragma once
// The HTTP stack under the web client. The web client keeps the program's own rules (default
// header lines, cookie jar, redirects, body reading); the stack below only moves one request and
// its response, and must not add rules of its own: no cookie engine, no automatic redirect, no
// cache. TLS certificates and host names are always verified, and only http and https are spoken.
//
// The interface belongs to the web client; the Linux implementation is libcurl
// (platform/linux/http/curl_transport.cpp, platform/http_transport.h): each program makes one at
// start-up and hands it to whoever fetches (the tests that go to the network make their own).

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace lanshu::web {

// Largest body a request may deliver; a longer one is a failed request rather than exhausted memory.
inline constexpr std::size_t kMaxHttpBodyBytes = 64u * 1024u * 1024u;
// Longest a request may take from its start to the end of its body, however slowly bytes keep
// arriving: a server that trickles never holds a caller for ever.
inline constexpr long kDefaultHttpDeadlineMs = 120000;

// What the "internet handle" carries: one per web client, shared by its connections.
struct HttpSessionOptions {
  std::string userAgent;
  int maxConnectionsPerServer = 50;
  long connectTimeoutMs = 10000;
  long sendTimeoutMs = 20000;
  long receiveTimeoutMs = 30000;
  long deadlineMs = kDefaultHttpDeadlineMs;      // whole request, redirects counted one by one
  std::size_t maxBodyBytes = kMaxHttpBodyBytes;  // a longer body fails the request
  // When set and true, the transfer stops within about a second (its owner is closing); the
  // flag must outlive every request of the session.
  const std::atomic<bool>* cancel = nullptr;
  std::string proxy;          // empty: direct access; else host[:port] of a named proxy
  std::string proxyUser;      // secret: never logged
  std::string proxyPassword;  // secret: never logged
};

struct HttpRequest {
  std::string method = "GET";
  bool secure = false;  // https
  std::string host;
  int port = 80;
  std::string path = "/";      // from the first '/', query included
  std::string headerLines;     // "Name: value\r\n" lines, sent in this order after the Host line
  std::string body;            // sent only when not empty or when the method is POST
  bool decodeContent = false;  // let the stack undo content encodings
  std::string user;            // connection credentials (secret)
  std::string password;        // secret
};

// The answer to one request, read as the web client asks for it.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  // Status line and header lines, each ending in "\r\n", then the closing "\r\n"; empty when no
  // response arrived (refused, unreachable, TLS failure, time-out before the headers).
  virtual const std::string& rawHeaders() const = 0;
  // Copies up to `capacity` body bytes into `buffer`: the count, 0 at the end of the body, or -1 when
  // the transfer failed: cut short (fewer bytes than Content-Length, a chunked stream without its
  // last chunk), over the body bound, past the deadline, or broken.
  virtual long read(char* buffer, std::size_t capacity) = 0;

  // The whole body at once, moved out without a copy, when nothing was read yet and the stack
  // holds it in one piece. Unsupported: read piece by piece instead.
  enum class Take { Taken, Failed, Unsupported };
  virtual Take takeBody(std::string& body) {
    (void)body;
    return Take::Unsupported;
  }
  // Why the request failed, in a few words for a person ("Couldn't connect to server", "body over
  // the size bound"); empty while nothing failed. Never holds a secret.
  virtual std::string failureText() const { return {}; }
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // Sends one request and waits for the response headers. Never null: a failure gives a response
  // with empty headers and an empty body.
  virtual std::unique_ptr<HttpResponse> send(const HttpRequest& request) = 0;
  // Applies new options (time-outs, proxy, ...) to later requests.
  virtual void configure(const HttpSessionOptions& options) = 0;
  // A stack-specific option by number; false when the stack does not know it.
  virtual bool setOption(int option, const std::string& value) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual std::unique_ptr<HttpSession> openSession(const HttpSessionOptions& options) = 0;
};

}  // namespace lanshu::web
