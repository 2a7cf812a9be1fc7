// HttpGet and WebClient against a real local server (libcurl underneath), checking the raw bytes
// that go out and what comes back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/http_transport.h"
#include "support/http/test_http_server.h"
#include "support/netns.h"
#include "web/http_get.h"
#include "web/web_client.h"

namespace lanshu::web {
namespace {

using testing::http::Response;
using testing::http::TestHttpServer;

// These are the header lines HttpGet is expected to send after Host, in this order. {URL} is
// replaced with the requested URL, so a plain GET names itself as its own Referer.
const std::string kDefaultLines =
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Referer: {URL}\r\n"
    "Accept-Language: zh-cn\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
    "Connection: Keep-Alive\r\n";

// The 5 in the replace is the length of "{URL}". Only the first occurrence is replaced, and the
// template holds just one.
std::string defaultLines(const std::string& url) {
  std::string lines = kDefaultLines;
  lines.replace(lines.find("{URL}"), 5, url);
  return lines;
}

// Returns the whole "Name: value" line of the first header whose name matches exactly, case
// included, or "" if there is none. Searching for a leading CRLF skips the request line and keeps
// "X-Name" from matching "Name". Example: for "GET / HTTP/1.1\r\nHost: h\r\n" and the name Host,
// at is 14, start is 16, and the result is "Host: h".
std::string lineOf(const std::string& raw, const std::string& name) {
  const std::size_t at = raw.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + 2;
  return raw.substr(start, raw.find("\r\n", start) - start);
}

// Fixture whose wrappers hand the program's free functions this test's transport, so the test
// bodies read as plain calls.
class HttpGetTest : public ::testing::Test {
 protected:
  // The program's GET through this test's stack.
  std::string HttpGet(const std::string& url) { return web::HttpGet(*m_http, url); }
  // As used below, the limits carry a deadline in milliseconds first and a body bound in bytes
  // second.
  std::string HttpGetWithin(const std::string& url, const HttpGetLimits& limits) {
    return web::HttpGetWithin(*m_http, url, limits);
  }
  std::shared_ptr<HttpTransport> m_http = platform::MakeHttpTransport();
};

// Checks the exact bytes of the only request: the request line, then Host with its non-default
// port, then the default lines, then the blank line that ends the head.
TEST_F(HttpGetTest, SendsTheDefaultHeaderLinesInOrderAndReturnsTheBody) {
  TestHttpServer server([](const std::string&, const std::string&) { return Response(200, "OK", "catalogue"); });
  ASSERT_TRUE(server.ok());
  const std::string url = server.url("/m/gamelist.txt");
  EXPECT_EQ(HttpGet(url), "catalogue");
  ASSERT_EQ(server.requests().size(), 1u);
  // Host carries the port because the test server does not listen on the scheme's default port.
  EXPECT_EQ(server.requests()[0], "GET /m/gamelist.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                      "\r\n" + defaultLines(url) + "\r\n");
}

TEST_F(HttpGetTest, RequestTargetsFollowTheUrl) {
  // The server echoes the request path as the body, so both the returned bytes and the logged
  // request line show the target that was sent.
  TestHttpServer server([](const std::string& path, const std::string&) { return Response(200, "OK", path); });
  ASSERT_TRUE(server.ok());
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string url;
    std::string target;
  } cases[] = {
      {base, "/"},                            // no path asks for /
      {base + "/a/b:c/d", "/a/b:c/d"},        // a colon in the path makes no port
      {base + "/list?x=1:2", "/list?x=1:2"},  // query kept
      {"HTTP://127.0.0.1:" + std::to_string(server.port()) + "/up", "/up"},
  };
  // requests().back() is the request just made; taking it up to the first CRLF isolates the
  // request line.
  for (const auto& c : cases) {
    EXPECT_EQ(HttpGet(c.url), c.target) << c.url;
    EXPECT_EQ(server.requests().back().substr(0, server.requests().back().find("\r\n")),
              "GET " + c.target + " HTTP/1.1")
        << c.url;
  }
}

// SplitUrl lowercases the scheme and keeps its "://", keeps the host's case, and defaults the port
// to 80 or 443. An http port of 10 or less, or one that is not a number, falls back to 80. A colon
// after the first slash belongs to the path, and a missing path becomes "/".
TEST(SplitUrlTest, SchemeHostPortAndPath) {
  struct Case {
    std::string url, scheme, host;
    int port;
    std::string path;
  } cases[] = {
      {"http://h.example:8080/m/x.txt", "http://", "h.example", 8080, "/m/x.txt"},
      {"http://h.example:5/x", "http://", "h.example", 80, "/x"},    // 10 or less
      {"http://h.example:abc/x", "http://", "h.example", 80, "/x"},  // not a number
      {"https://h.example/x", "https://", "h.example", 443, "/x"},
      {"https://h.example:8443", "https://", "h.example", 8443, "/"},
      {"h.example/x", "http://", "h.example", 80, "/x"},
      {"http://h.example/a:99/b", "http://", "h.example", 80, "/a:99/b"},
      {"http://verylonghostname.example/x:1234/y", "http://", "verylonghostname.example", 80, "/x:1234/y"},
      {"HTTPS://H/p", "https://", "H", 443, "/p"},
  };
  for (const auto& c : cases) {
    const UrlParts p = SplitUrl(c.url);
    EXPECT_EQ(p.scheme, c.scheme) << c.url;
    EXPECT_EQ(p.host, c.host) << c.url;
    EXPECT_EQ(p.port, c.port) << c.url;
    EXPECT_EQ(p.path, c.path) << c.url;
  }
}

// Ports of 10 or less and letters fall back to 80: a server on port 80 of a namespace of our own.
TEST_F(HttpGetTest, SmallOrNonNumericPortsConnectToPort80) {
  LANSHU_REQUIRE_NETNS();
  // A network namespace of its own lets the server bind port 80 without touching the host's port
  // 80.
  testing::NetNamespace ns("web80");
  ASSERT_TRUE(ns.ok());
  // The Enter object lasts to the end of the test, so both the server and the requests below run
  // inside the namespace.
  testing::NetNamespace::Enter inside(ns);
  // nullopt means no certificate, so the server speaks plain HTTP; the last argument asks for port
  // 80.
  TestHttpServer server([](const std::string&, const std::string&) { return Response(200, "OK", "on 80"); },
                        std::nullopt, 80);
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(HttpGet("http://127.0.0.1:5/p"), "on 80");
  EXPECT_EQ(HttpGet("http://127.0.0.1:abc/p"), "on 80");
  // With the effective port at the default 80, the Host line carries no port at all.
  EXPECT_EQ(lineOf(server.requests().back(), "Host"), "Host: 127.0.0.1");
}

// The status code, an empty body and a megabyte-sized body all come back unchanged. An empty body
// returns "", the same value a failure gives.
TEST_F(HttpGetTest, BodiesComeBackWhateverTheStatusAndSize) {
  const std::string html = "<html><body>Not Found</body></html>";
  const std::string big(1000000, 'x');
  TestHttpServer server([&](const std::string& path, const std::string&) {
    if (path == "/missing") return Response(404, "Not Found", html, {"Content-Type: text/html"});
    if (path == "/empty") return Response(200, "OK", "");
    return Response(200, "OK", big);
  });
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(HttpGet(server.url("/missing")), html);
  EXPECT_EQ(HttpGet(server.url("/empty")), "");
  const std::string got = HttpGet(server.url("/big"));
  EXPECT_EQ(got.size(), big.size());
  // Compares with EXPECT_TRUE on == so that a mismatch does not print both million-byte strings.
  EXPECT_TRUE(got == big);
}

TEST_F(HttpGetTest, BodyOverTheSizeBoundIsAFailedRequest) {
  // The response is built once, outside the handler, and the handler only returns a copy of it.
  const std::string response = Response(200, "OK", std::string(platform::kMaxHttpBodyBytes + 1, 'z'));
  TestHttpServer server([&](const std::string&, const std::string&) { return response; });
  ASSERT_TRUE(server.ok());
  // A body over the bound gives "", not the first kMaxHttpBodyBytes of it.
  EXPECT_EQ(HttpGet(server.url("/huge")), "");
}

// A body that ends before its end (the connection closes short of Content-Length, a chunked
// stream without its last chunk) is a failed request, not a shorter body.
TEST_F(HttpGetTest, BodyCutShortIsAFailedRequest) {
  const std::string head = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* what;
    std::string response;
    std::string body;
  } cases[] = {
      {"complete", head + "Content-Length: 10\r\n\r\n0123456789", "0123456789"},
      {"short of Content-Length", head + "Content-Length: 100\r\n\r\n0123456789", ""},
      {"chunked, complete", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"chunked, no last chunk", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", ""},
      {"chunked, cut inside a chunk", head + "Transfer-Encoding: chunked\r\n\r\n10\r\nhello", ""},
  };
  // Each case gets its own server, so one case's connection state cannot carry into the next.
  for (const auto& c : cases) {
    TestHttpServer server([&](const std::string&, const std::string&) { return c.response; });
    ASSERT_TRUE(server.ok());
    // The server closes after replying, so a short body shows up as end of stream rather than as a
    // keep-alive wait for more bytes.
    server.setCloseAfterResponse(true);
    EXPECT_EQ(HttpGet(server.url("/cut")), c.body) << c.what;
    // The same case again through WebClient's own sequence: Open, then OpenRequest, then SendText
    // with an empty body, then ReadBody.
    WebClient client(*m_http);  // the same through ReadBody piece by piece
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client.OpenRequest(server.url("/cut")));
    client.SendText("");
    // ReadBody counts pieces of 1024 bytes, so 100 pieces, 102400 bytes, is more than any body
    // here. In the case cut inside a chunk, the chunk size 10 is hexadecimal for 16 bytes, but
    // only 5 arrive.
    EXPECT_EQ(client.ReadBody(100), c.body) << c.what;
  }
}

// A server that keeps sending one byte every 0.9 s never holds a request past its deadline, and a
// body bound below the global one fails a longer body early.
TEST_F(HttpGetTest, DeadlineAndBodyBoundEndATrickleOrALargeBody) {
  TestHttpServer server([](const std::string& path, const std::string&) {
    return Response(200, "OK", path == "/trickle" ? std::string(100, 't') : std::string(2000, 'b'));
  });
  ASSERT_TRUE(server.ok());
  // The body bound is inclusive: a bound of 2000 lets the 2000-byte body through, and 1999 fails
  // it.
  EXPECT_EQ(HttpGetWithin(server.url("/large"), HttpGetLimits{5000, 2000}).size(), 2000u);
  EXPECT_EQ(HttpGetWithin(server.url("/large"), HttpGetLimits{5000, 1999}), "");

  // At 900 ms per byte, the 100-byte trickle body would take about 90 s to arrive in full.
  server.setTrickle(std::chrono::milliseconds(900));
  const auto start = std::chrono::steady_clock::now();
  // The 2500 ms deadline ends the request with "". The 20 s check leaves room for scheduling while
  // still being far below the 90 s full transfer.
  EXPECT_EQ(HttpGetWithin(server.url("/trickle"), HttpGetLimits{2500, platform::kMaxHttpBodyBytes}), "");
  // Without the deadline the stall time-out (30 s without a byte) would never fire.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(HttpGetTest, UnreachablePortGivesEmptyBytes) {
  // A port that was free a moment ago and has nobody listening: the connection is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // This has the same shape as freePort in the CLI test, but every step is asserted.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/m/gamelist.txt"), "");
  // An empty URL also gives "" rather than a request.
  EXPECT_EQ(HttpGet(""), "");
}

// The redirected request keeps the first URL as its Referer, since defaultLines is given url and
// not /next. It also gains a Cookie line with only name=value; the path attribute is dropped.
TEST_F(HttpGetTest, RedirectIsFollowedWithTheFirstHeadersAndTheNewCookie) {
  TestHttpServer server([](const std::string& path, const std::string&) {
    if (path == "/first") return Response(302, "Found", "moved", {"Set-Cookie: n=1; path=/", "Location: /next"});
    return Response(200, "OK", "final body");
  });
  ASSERT_TRUE(server.ok());
  const std::string url = server.url("/first");
  EXPECT_EQ(HttpGet(url), "final body");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The Cookie line comes after all the default lines, just before the blank line.
  EXPECT_EQ(requests[1], "GET /next HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
                             defaultLines(url) + "Cookie: n=1\r\n\r\n");
}

// After a first redirect sets n=1, a second Set-Cookie for n either deletes it or replaces it.
// Only the exact values deleted, DELETED and Deleted delete; any other spelling is stored as a new
// value.
TEST_F(HttpGetTest, SetCookieDeletionSpellingsRemoveOthersReplace) {
  struct Case {
    std::string second;  // Set-Cookie piece of the second redirect
    std::string third;   // Cookie line the third request carries ("" for none)
  } cases[] = {
      {"n=deleted;", ""},
      {"n=DELETED;", ""},
      {"n=Deleted;", ""},
      {"n=Removed;", "Cookie: n=Removed"},
      {"n=deLeted;", "Cookie: n=deLeted"},  // only the three spellings delete
  };
  for (const auto& c : cases) {
    TestHttpServer server([&](const std::string& path, const std::string&) {
      if (path == "/1") return Response(302, "Found", "", {"Set-Cookie: n=1; path=/", "Location: /2"});
      if (path == "/2") return Response(302, "Found", "", {"Set-Cookie: " + c.second + " path=/", "Location: /3"});
      return Response(200, "OK", "done");
    });
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(HttpGet(server.url("/1")), "done");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // After the first redirect the jar holds n=1 whatever the case, so any difference shows up
    // only in the third request.
    EXPECT_EQ(lineOf(requests[1], "Cookie"), "Cookie: n=1");
    // Deletion leaves the jar empty, so the third request has no Cookie line at all and lineOf
    // returns "".
    EXPECT_EQ(lineOf(requests[2], "Cookie"), c.third) << c.second;
  }
}

// A Set-Cookie line is one cookie piece at most: without a ';' it must not take the lines after it
// into the jar, and a line break inside a value never reaches the next request.
TEST_F(HttpGetTest, SetCookieNeverCarriesOtherLinesIntoTheNextRequest) {
  // A piece without ';' takes only its own line. Trailing spaces are dropped before cookies are
  // joined with "; ". A bare CR inside the value makes the whole piece refused, and an empty
  // Set-Cookie adds nothing.
  struct Case {
    std::vector<std::string> lines;  // of the redirect
    std::string cookie;              // Cookie line of the redirected request
  } cases[] = {
      {{"Set-Cookie: n=1", "X-Injected: yes", "Location: /next"}, "Cookie: n=1"},
      {{"Set-Cookie: n=1  ", "Set-Cookie: m=2; path=/", "X-Injected: yes", "Location: /next"}, "Cookie: n=1; m=2"},
      {{"Set-Cookie: n=1\rX-Injected: yes; path=/", "Location: /next"}, ""},
      {{"Set-Cookie:", "X-Injected: yes; path=/", "Location: /next"}, ""},
  };
  for (const auto& c : cases) {
    TestHttpServer server([&](const std::string& path, const std::string&) {
      if (path == "/first") return Response(302, "Found", "", c.lines);
      return Response(200, "OK", "done");
    });
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(HttpGet(server.url("/first")), "done");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(lineOf(requests[1], "Cookie"), c.cookie) << c.lines[0];
    // Whatever the case, no line from the redirect's headers may show up anywhere in the next
    // request.
    EXPECT_EQ(requests[1].find("X-Injected"), std::string::npos) << c.lines[0];
  }
}

// A 302 pointing at itself is followed kMaxRedirects times: the first request plus one per
// redirect gives kMaxRedirects + 1 requests, and then the call gives "".
TEST_F(HttpGetTest, RedirectLoopEndsAsAFailedRequest) {
  TestHttpServer server(
      [](const std::string&, const std::string&) { return Response(302, "Found", "loop", {"Location: /loop"}); });
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(HttpGet(server.url("/loop")), "");
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kMaxRedirects + 1));
}

TEST_F(HttpGetTest, PostSendsContentHeadersAndTheRedirectDropsThem) {
  TestHttpServer server([](const std::string& path, const std::string&) {
    if (path == "/form") return Response(302, "Found", "", {"Location: done"});
    return Response(200, "OK", "thanks");
  });
  ASSERT_TRUE(server.ok());
  WebClient client(*m_http);
  ASSERT_TRUE(client.Open());
  // The method " post " is sent as POST, so surrounding spaces and case do not matter.
  ASSERT_TRUE(client.OpenRequest(" post ", server.url("/form")));
  // "a=1&b=2" is 7 bytes, which gives Content-Length: 7; the body is the last 7 bytes of the raw
  // request.
  EXPECT_TRUE(client.SendText("a=1&b=2"));
  EXPECT_EQ(client.ReadBody(), "thanks");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "POST /form HTTP/1.1");
  EXPECT_EQ(lineOf(requests[0], "Content-Type"), "Content-Type: application/x-www-form-urlencoded");
  EXPECT_EQ(lineOf(requests[0], "Content-Length"), "Content-Length: 7");
  EXPECT_EQ(requests[0].substr(requests[0].size() - 7), "a=1&b=2");
  // The relative Location "done" is resolved against /form, giving /done. The redirect is sent as
  // GET without the content headers.
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /done HTTP/1.1");  // relative Location
  EXPECT_EQ(lineOf(requests[1], "Content-Type"), "");
}

// Explicit Referer and User-Agent values go right after Host, in that order, in place of the
// defaults; the other default lines follow unchanged.
TEST_F(HttpGetTest, ExplicitLinesReplaceDefaultsAndResponsesAreReadable) {
  TestHttpServer server([](const std::string&, const std::string&) {
    // The extra spaces after the colon test that GetResponseHeader trims them and looks the name
    // up without regard to case.
    return Response(200, "OK", std::string(5000, 'p'), {"X-Name:   value"});
  });
  ASSERT_TRUE(server.ok());
  WebClient client(*m_http);
  ASSERT_TRUE(client.Open());
  client.SetReferer(std::string("http://ref.example/"));
  client.SetUserAgent(std::string("agent/1"));
  ASSERT_TRUE(client.OpenRequest(server.url("/p")));
  client.SendText("");
  EXPECT_EQ(client.GetResponseHeader("x-name"), "value");
  EXPECT_EQ(client.GetResponseHeader("X-Missing"), "");
  // Two pieces of 1024 bytes stop at 2048 of the 5000 bytes the server sent.
  EXPECT_EQ(client.ReadBody(2).size(), 2048u);  // two pieces of 1024 bytes
  EXPECT_EQ(server.requests()[0], "GET /p HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                      "\r\nReferer: http://ref.example/\r\nUser-Agent: agent/1\r\n"
                                      "Accept: text/html, application/xhtml+xml, */*\r\nAccept-Language: zh-cn\r\n"
                                      "Connection: Keep-Alive\r\n\r\n");
}

TEST(HttpsTest, CertificateMustBeTrusted) {
  testing::http::TestCertificate certificate;
  // Without the openssl command there is no certificate to serve, so the test skips instead of
  // failing.
  if (!certificate.ok()) GTEST_SKIP() << "the openssl command could not make a certificate";
  TestHttpServer server([](const std::string&, const std::string&) { return Response(200, "OK", "secret page"); },
                        certificate.files());
  ASSERT_TRUE(server.ok());
  const std::string url = server.url("/m/gamelist.txt");
  // rfind with position 0 is a starts-with check: passing certificate files is what makes the
  // server speak HTTPS.
  ASSERT_EQ(url.rfind("https://", 0), 0u);

  const auto system = platform::MakeHttpTransport();  // the system's authorities: ours is not among them
  EXPECT_EQ(HttpGet(*system, url), "");

  // The factory takes extra authority files, and trusting the test's own authority is what lets
  // the same URL succeed.
  const auto ours = platform::MakeHttpTransport({certificate.authorityFile()});
  EXPECT_EQ(HttpGet(*ours, url), "secret page");
}

}  // namespace
}  // namespace lanshu::web
