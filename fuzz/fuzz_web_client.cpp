// The web client over a scripted transport: URL split, request header lines, cookies from
// Set-Cookie lines, redirects and the body. Input parts: the URL, then one part per response
// ("status line and header lines", an empty line, the body; a body ending in "\x02" is cut off
// by the transfer failing there). Requests beyond the script get no response.
// Properties: every request's header lines are the client's own, each once and each one line (a
// cookie or a URL never adds a header line); the path starts with '/'; at most kMaxRedirects + 1
// requests; a body is what the last response delivered, or nothing.
#include <algorithm>
#include <deque>
#include <memory>
#include <set>

#include "fuzz_check.h"
#include "web/web_client.h"

namespace {

using namespace lanshu;

struct Scripted {
  std::string headers;
  std::string body;
  bool cut = false;
};

class ScriptedResponse final : public web::HttpResponse {
 public:
  explicit ScriptedResponse(Scripted s) : m_s(std::move(s)) {}
  const std::string& rawHeaders() const override { return m_s.headers; }
  long read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min({capacity, m_s.body.size() - m_offset, std::size_t{4096}});
    if (n == 0) return m_s.cut ? -1 : 0;
    m_s.body.copy(buffer, n, m_offset);
    m_offset += n;
    return static_cast<long>(n);
  }

 private:
  Scripted m_s;
  std::size_t m_offset = 0;
};

struct Script {
  std::deque<Scripted> responses;
  std::vector<web::HttpRequest> requests;
};

class ScriptedSession final : public web::HttpSession {
 public:
  explicit ScriptedSession(Script& script) : m_script(script) {}
  std::unique_ptr<web::HttpResponse> send(const web::HttpRequest& request) override {
    m_script.requests.push_back(request);
    Scripted next;
    if (!m_script.responses.empty()) {
      next = std::move(m_script.responses.front());
      m_script.responses.pop_front();
    }
    return std::make_unique<ScriptedResponse>(std::move(next));
  }
  void configure(const web::HttpSessionOptions&) override {}
  bool setOption(int, const std::string&) override { return false; }

 private:
  Script& m_script;
};

class ScriptedTransport final : public web::HttpTransport {
 public:
  explicit ScriptedTransport(Script& script) : m_script(script) {}
  std::unique_ptr<web::HttpSession> openSession(const web::HttpSessionOptions&) override {
    return std::make_unique<ScriptedSession>(m_script);
  }

 private:
  Script& m_script;
};

void checkHeaderLines(const std::string& lines) {
  static const char* const kOwn[] = {
      "Accept: ", "Referer: ", "Accept-Language: ", "User-Agent: ", "Content-Type: ", "Connection: ", "Cookie: "};
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find("\r\n", start);
    FUZZ_CHECK(end != std::string::npos, "header lines end in CR LF");
    const std::string line = lines.substr(start, end - start);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "a header line is one line");
    std::string name;
    for (const char* own : kOwn) {
      if (line.rfind(own, 0) == 0) name = own;
    }
    FUZZ_CHECK(!name.empty(), "every header line is one of the client's own");
    FUZZ_CHECK(seen.insert(name).second, "each header line once");
    start = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto p = fuzz::Parts(data, size, 1 + web::kMaxRedirects + 2);
  Script script;
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i].empty()) continue;
    Scripted s;
    const std::size_t blank = p[i].find("\r\n\r\n");
    s.headers = p[i].substr(0, blank == std::string::npos ? std::string::npos : blank + 4);
    if (blank != std::string::npos) s.body = p[i].substr(blank + 4);
    if (!s.body.empty() && s.body.back() == '\x02') {
      s.body.pop_back();
      s.cut = true;
    }
    script.responses.push_back(std::move(s));
  }
  ScriptedTransport transport(script);

  const web::UrlParts parts = web::SplitUrl(p[0]);
  FUZZ_CHECK(!parts.path.empty() && parts.path[0] == '/', "a split path starts with '/'");
  FUZZ_CHECK(parts.port > 0, "a split port is positive");

  {
    web::WebClient client(transport);
    client.Open();
    if (client.OpenRequest("GET", p[0])) {
      client.SendText(std::string());
      const std::string body = client.ReadBody(0);
      (void)client.GetAllResponseHeaders();
      (void)client.GetResponseHeader("Content-Length");
      FUZZ_CHECK(client.cookieJar().find_first_of("\r\n") == std::string::npos, "a cookie never carries CR or LF");
      FUZZ_CHECK(body.size() <= web::kMaxHttpBodyBytes, "the body stays within its bound");
    }
    client.Destroy();
  }
  FUZZ_CHECK(script.requests.size() <= static_cast<std::size_t>(web::kMaxRedirects) + 1, "redirects are bounded");
  for (const auto& request : script.requests) {
    FUZZ_CHECK(!request.path.empty() && request.path[0] == '/', "a request path starts with '/'");
    checkHeaderLines(request.headerLines);
  }
  return 0;
}
