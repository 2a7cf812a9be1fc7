// The HTTP stack on Linux: libcurl, one easy handle per session (its connection cache lets a
// redirect to the same server reuse the connection). curl's own cookie engine stays off (no
// cookie file is ever given), redirects are not followed, there is no cache, TLS peers and host
// names are verified, and only http and https are allowed.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log.h"
#include "platform/http_transport.h"

namespace lanshu::platform {
namespace {

bool validHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The request target as sent: control bytes would let a URL add header lines, so they refuse the
// request; a space is sent escaped, as browsers do.
bool requestTarget(std::string_view path, std::string& out) {
  out.clear();
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ') {
      out += "%20";
    } else if (b < 0x20 || b == 0x7f) {
      return false;
    } else {
      out += c;
    }
  }
  return !out.empty() && out[0] == '/';
}

// The body is kept in one string, reserved by Content-Length when the server gives one, so that
// the web client can take it whole without a copy.
class CurlResponse final : public HttpResponse {
 public:
  explicit CurlResponse(std::size_t maxBodyBytes) : m_maxBody(maxBodyBytes) {}

  const std::string& rawHeaders() const override { return m_headers; }

  long read(char* buffer, std::size_t capacity) override {
    if (m_failed) return -1;
    const std::size_t n = std::min(capacity, m_body.size() - m_offset);
    m_body.copy(buffer, n, m_offset);
    m_offset += n;
    return static_cast<long>(n);
  }

  Take takeBody(std::string& body) override {
    if (m_failed) return Take::Failed;
    if (m_offset != 0) return Take::Unsupported;
    body = std::move(m_body);
    m_body.clear();
    m_offset = 0;
    return Take::Taken;
  }

  std::string failureText() const override { return m_failure; }

  // curl callbacks (on the thread that called send()).
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<CurlResponse*>(self);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {  // a new response (after an interim 1xx one, say)
      r->m_headers.clear();
      r->m_complete = false;
    }
    r->m_headers.append(line);
    r->m_headers += "\r\n";
    if (line.empty()) r->m_complete = true;
    constexpr std::string_view kLength = "content-length:";
    if (line.size() > kLength.size()) {
      std::string name(line.substr(0, kLength.size()));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == kLength) {
        const unsigned long long length = std::strtoull(std::string(line.substr(kLength.size())).c_str(), nullptr, 10);
        if (length > 0 && length <= r->m_maxBody && r->m_body.empty()) r->m_body.reserve(length);
      }
    }
    return size * count;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<CurlResponse*>(self);
    const size_t n = size * count;
    if (n > r->m_maxBody - r->m_body.size()) {
      r->m_tooLarge = true;
      return 0;  // aborts the transfer
    }
    r->m_body.append(data, n);
    return n;
  }

  void finish(CURLcode result) {
    if (!m_complete) m_headers.clear();
    // A body cut short (CURLE_PARTIAL_FILE for a missing part of Content-Length or a chunked
    // stream without its end), over the bound or past the deadline is a failed request: none of
    // its bytes are delivered.
    m_failed = result != CURLE_OK || m_tooLarge;
    if (m_failed) {
      m_body.clear();
      m_body.shrink_to_fit();
    }
    if (m_tooLarge) {
      m_failure = m_maxBody % (1u << 20) == 0
                      ? "body over the size bound of " + std::to_string(m_maxBody >> 20) + " MiB"
                      : "body over the size bound of " + std::to_string(m_maxBody) + " bytes";
    } else if (m_failed) {
      m_failure = curl_easy_strerror(result);
    }
  }

 private:
  std::string m_headers;
  bool m_complete = false;
  std::size_t m_maxBody;
  std::string m_body;
  std::size_t m_offset = 0;
  bool m_tooLarge = false;
  bool m_failed = false;
  std::string m_failure;
};

class CurlSession final : public HttpSession {
 public:
  CurlSession(const HttpSessionOptions& options, std::string caBundle)
      : m_options(options), m_caBundle(std::move(caBundle)), m_easy(curl_easy_init()) {}
  ~CurlSession() override {
    if (m_easy) curl_easy_cleanup(m_easy);
  }
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  void configure(const HttpSessionOptions& options) override { m_options = options; }
  bool setOption(int, const std::string&) override { return false; }

  // Runs on the calling thread and blocks it for the whole transfer.
  std::unique_ptr<HttpResponse> send(const HttpRequest& request) override {
    auto response = std::make_unique<CurlResponse>(std::min(m_options.maxBodyBytes, kMaxHttpBodyBytes));
    std::string target;
    if (!m_easy || !validHost(request.host) || request.port <= 0 || request.port > 65535 ||
        !requestTarget(request.path, target)) {
      log::debug("http", "request refused: malformed host, port or path");
      response->finish(CURLE_URL_MALFORMAT);
      return response;
    }
    CURL* e = m_easy;
    curl_easy_reset(e);  // keeps the connection cache
    const std::string url =
        std::string(request.secure ? "https://" : "http://") + request.host + ":" + std::to_string(request.port) + "/";
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 102400L);  // fewer, larger pieces for big bodies
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caBundle.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, m_caBundle.c_str());
    // An empty proxy text means direct access, whatever the environment says.
    curl_easy_setopt(e, CURLOPT_PROXY, m_options.proxy.c_str());
    if (!m_options.proxy.empty() && !m_options.proxyUser.empty()) {
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, m_options.proxyUser.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, m_options.proxyPassword.c_str());
    }
    if (!request.user.empty()) {
      curl_easy_setopt(e, CURLOPT_USERNAME, request.user.c_str());
      curl_easy_setopt(e, CURLOPT_PASSWORD, request.password.c_str());
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, m_options.connectTimeoutMs));
    // Send and receive time-outs: a transfer that moves nothing for that long ends.
    const long stallSeconds =
        std::max(1L, (std::max(m_options.sendTimeoutMs, m_options.receiveTimeoutMs) + 999) / 1000);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    if (m_options.deadlineMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, m_options.deadlineMs);
    if (m_options.cancel) {
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlSession::onProgress);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, m_options.cancel);
    }
    if (!m_options.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, m_options.userAgent.c_str());
    if (request.decodeContent) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

    curl_slist* headers = headerList(request);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

    if (request.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
      }
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlResponse::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, response.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlResponse::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, response.get());

    const CURLcode result = curl_easy_perform(e);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (result != CURLE_OK) {
      log::debug("http", std::string("transfer with ") + request.host + " failed: " + curl_easy_strerror(result));
    }
    response->finish(result);
    return response;
  }

 private:
  // Called by curl at least once a second during a transfer: a non-zero answer aborts it.
  static int onProgress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
  }

  // The caller's lines in their order; curl's own defaults that the caller did not ask for are
  // switched off, so that what goes out is the caller's header set.
  static curl_slist* headerList(const HttpRequest& request) {
    curl_slist* list = nullptr;
    bool hasAccept = false, hasContentType = false;
    std::string_view lines = request.headerLines;
    while (!lines.empty()) {
      const std::size_t end = lines.find("\r\n");
      std::string line(lines.substr(0, end));
      lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
      // A bare CR or LF inside a line would start a line the caller never gave.
      if (line.empty() || line.find_first_of("\r\n") != std::string::npos) continue;
      const std::string lower = [&] {
        std::string l = line;
        for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
      }();
      hasAccept = hasAccept || lower.rfind("accept:", 0) == 0;
      hasContentType = hasContentType || lower.rfind("content-type:", 0) == 0;
      list = curl_slist_append(list, line.c_str());
    }
    if (!hasAccept) list = curl_slist_append(list, "Accept:");
    if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    return list;
  }

  HttpSessionOptions m_options;
  std::string m_caBundle;
  CURL* m_easy;
};

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(std::string caBundle) : m_caBundle(std::move(caBundle)) {}
  std::unique_ptr<HttpSession> openSession(const HttpSessionOptions& options) override {
    return std::make_unique<CurlSession>(options, m_caBundle);
  }

 private:
  std::string m_caBundle;
};

}  // namespace

std::shared_ptr<HttpTransport> MakeHttpTransport(const HttpTransportSettings& settings) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_shared<CurlTransport>(settings.caBundleFile);
}

}  // namespace lanshu::platform
