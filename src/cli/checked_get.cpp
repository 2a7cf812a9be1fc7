/*
 * Performs one GET through the client's WebClient, but over a transport wrapped in watchers, so
 * that a failure can be named instead of returning an empty body. ObservedTransport wraps each
 * session it opens. ObservedSession counts every send, redirects included, keeps the last headers
 * and send failure, and wraps the response. ObservedResponse records the first failed read. All
 * three write into one Observed on CheckedGet's stack, so the wrappers must not outlive the call.
 * CheckedGet then checks the record in a fixed order to pick the failure text.
 */
#include "cli/checked_get.h"

#include <memory>

#include "platform/http_transport.h"
#include "web/web_client.h"

namespace lanshu::cli {
namespace {

using namespace lanshu::platform;

struct Observed {
  int requests = 0;
  std::string lastHeaders;
  bool answered = false;  // the last request got a response
  std::string sendFailure;
  std::string readFailure;
};

class ObservedResponse final : public HttpResponse {
 public:
  ObservedResponse(std::unique_ptr<HttpResponse> inner, Observed& seen) : m_inner(std::move(inner)), m_seen(seen) {}
  const std::string& rawHeaders() const override { return m_inner->rawHeaders(); }
  long read(char* buffer, std::size_t capacity) override {
    const long n = m_inner->read(buffer, capacity);
    // Keeps only the first read failure, so a later error does not overwrite it. An empty failure
    // text becomes a generic one.
    if (n < 0 && m_seen.readFailure.empty()) {
      m_seen.readFailure = m_inner->failureText().empty() ? "the transfer failed" : m_inner->failureText();
    }
    return n;
  }
  std::string failureText() const override { return m_inner->failureText(); }

 private:
  std::unique_ptr<HttpResponse> m_inner;
  Observed& m_seen;
};

class ObservedSession final : public HttpSession {
 public:
  ObservedSession(std::unique_ptr<HttpSession> inner, Observed& seen) : m_inner(std::move(inner)), m_seen(seen) {}
  std::unique_ptr<HttpResponse> send(const HttpRequest& request) override {
    auto response = m_inner->send(request);
    ++m_seen.requests;
    m_seen.lastHeaders = response ? response->rawHeaders() : std::string();
    // A response with empty raw headers counts as no answer, the same as a null response.
    m_seen.answered = !m_seen.lastHeaders.empty();
    m_seen.sendFailure = response ? response->failureText() : std::string();
    if (!response) return response;
    return std::make_unique<ObservedResponse>(std::move(response), m_seen);
  }
  void configure(const HttpSessionOptions& options) override { m_inner->configure(options); }
  bool setOption(int option, const std::string& value) override { return m_inner->setOption(option, value); }

 private:
  std::unique_ptr<HttpSession> m_inner;
  Observed& m_seen;
};

class ObservedTransport final : public HttpTransport {
 public:
  ObservedTransport(HttpTransport& inner, Observed& seen) : m_inner(inner), m_seen(seen) {}
  std::unique_ptr<HttpSession> openSession(const HttpSessionOptions& options) override {
    return std::make_unique<ObservedSession>(m_inner.openSession(options), m_seen);
  }

 private:
  HttpTransport& m_inner;
  Observed& m_seen;
};

bool hasLocation(const std::string& headers) {
  std::string lower = headers;
  // Lower-cases ASCII only. The search requires a CRLF before the name, so it matches a header
  // after the status line.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("\r\nlocation:") != std::string::npos;
}

}  // namespace

// Runs on the calling (main) thread; the one request goes through a watching transport over `stack`.
Result<std::string> CheckedGet(web::HttpTransport& stack, const std::string& url) {
  using R = Result<std::string>;
  Observed seen;
  ObservedTransport watching(stack, seen);
  web::WebClient client(watching);
  const bool opened = client.Open(web::kDefaultUserAgent) && client.OpenRequest("GET", url);
  const bool sent = opened && client.SendText(std::string());
  std::string body = sent ? client.ReadBody(0) : std::string();
  client.Destroy();

  // Code 2 means no request ever went out for this URL. Every failure after a request was sent
  // uses code 1.
  if (!opened || seen.requests == 0) return R::failure(2, "not a URL that can be requested");
  if (!seen.answered) {
    return R::failure(1, "no response" + (seen.sendFailure.empty() ? std::string() : ": " + seen.sendFailure));
  }
  // A failed send after more than kMaxRedirects requests, whose last answer still carried a
  // Location, is read as a redirect loop.
  if (!sent && seen.requests > web::kMaxRedirects && hasLocation(seen.lastHeaders)) {
    return R::failure(1, "more than " + std::to_string(web::kMaxRedirects) + " redirects");
  }
  // Otherwise an answer came back but a later request could not be sent, so the redirect target
  // was the problem.
  if (!sent) return R::failure(1, "a redirect to an address that cannot be requested");
  // The body may be partial here, so the failed read outranks it.
  if (!seen.readFailure.empty()) return R::failure(1, seen.readFailure);
  return body;
}

}  // namespace lanshu::cli
