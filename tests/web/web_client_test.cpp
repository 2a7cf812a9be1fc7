// The web client's own texts: the cookie jar, the header block and Location resolution. These
// need no server: they are the client's rules on its fields.
#include <gtest/gtest.h>

#include <vector>

#include "web/web_client.h"

namespace lanshu::web {
namespace {

// No stack below: the client's own rules need none (Open reports that no session could be opened).
class NoTransport final : public HttpTransport {
 public:
  std::unique_ptr<HttpSession> openSession(const HttpSessionOptions&) override { return nullptr; }
};
NoTransport g_none;

TEST(WebClientCookiesTest, JarKeepsItsShapeThroughAddReplaceDelete) {
  WebClient c(g_none);
  c.Open();
  EXPECT_EQ(c.cookieJar(), "; ");
  EXPECT_EQ(c.GetCookies(), "");
  EXPECT_TRUE(c.AddCookies("a=1; b=2"));
  EXPECT_EQ(c.cookieJar(), "; a=1; b=2; ");
  EXPECT_EQ(c.GetCookies(), "a=1; b=2");
  c.AddCookies(" a=9;noequals");
  EXPECT_EQ(c.cookieJar(), "; a=9; b=2; ");
  EXPECT_EQ(c.GetCookie("a", true), "a=9");
  EXPECT_EQ(c.GetCookie("b", false), "2");
  EXPECT_EQ(c.GetCookie("c", false), "");
  EXPECT_TRUE(c.DeleteCookies("a=whatever"));
  EXPECT_EQ(c.cookieJar(), "; b=2; ");
  EXPECT_FALSE(c.DeleteCookies("zz"));
  c.SetCookieJar("x=1; y=2");
  EXPECT_EQ(c.cookieJar(), "; x=1; y=2; ");
  c.SetCookieJar("; x=1;");
  EXPECT_EQ(c.cookieJar(), "; x=1; ");
  const auto copy = c.Clone();
  EXPECT_EQ(copy->cookieJar(), "; x=1; ");
  copy->AddCookies("y=2");
  EXPECT_EQ(c.cookieJar(), "; x=1; ");  // the copy owns its texts
}

TEST(WebClientHeadersTest, AddHeaderCompletesNamesAndReplacesValues) {
  WebClient c(g_none);
  c.Open();
  c.AddHeader("X-Test", "1");
  c.AddHeader("x-test:", "2");
  c.AddHeader("Other: ", "o");
  EXPECT_EQ(c.headerBlock(), "\r\nX-Test: 2\r\nOther: o\r\n");
  c.RemoveHeader("X-TEST");
  EXPECT_EQ(c.headerBlock(), "\r\nOther: o\r\n");
  c.AddHeader("Cookie", "k=v");
  EXPECT_EQ(c.GetCookies(), "k=v");
  EXPECT_EQ(c.headerBlock(), "\r\nOther: o\r\n");
  c.AddHeader("", "ignored");
  EXPECT_EQ(c.headerBlock(), "\r\nOther: o\r\n");
}

// Header values and cookies are single lines: a value with a line break or a zero byte is refused
// whole, so that no text the program was handed can add a header line.
TEST(WebClientHeadersTest, LineBreaksNeverEnterTheBlockOrTheJar) {
  const std::string bad[] = {"v\r\nX-Injected: 1", "v\nX-Injected: 1", "v\rX-Injected: 1", std::string("v\0X", 3)};
  for (const auto& value : bad) {
    WebClient c(g_none);
    c.Open();
    c.AddHeader("X-Test", value);
    c.AddHeader("X-Test" + value, "1");
    c.SetUserAgent(value);
    c.SetReferer(value);
    c.SetClientAddress(value);
    EXPECT_EQ(c.headerBlock(), "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n");
    EXPECT_FALSE(c.AddCookies("k=" + value));
    c.AddHeader("Cookie", "k=" + value);
    c.SetCookieJar("k=" + value);
    EXPECT_EQ(c.cookieJar(), "; ");
  }
}

// A stack that only counts what reaches it: the refusal must happen in the client, whatever the
// stack below would do with the bytes.
class CountingTransport final : public web::HttpTransport {
 public:
  struct Session final : web::HttpSession {
    explicit Session(int& sent) : m_sent(sent) {}
    std::unique_ptr<web::HttpResponse> send(const web::HttpRequest&) override {
      ++m_sent;
      return nullptr;
    }
    void configure(const web::HttpSessionOptions&) override {}
    bool setOption(int, const std::string&) override { return false; }
    int& m_sent;
  };
  std::unique_ptr<web::HttpSession> openSession(const web::HttpSessionOptions&) override {
    return std::make_unique<Session>(sent);
  }
  int sent = 0;
};

TEST(WebClientRequestTest, UrlWithControlBytesIsRefusedBeforeItBecomesAHeaderLine) {
  auto transport = std::make_shared<CountingTransport>();
  for (const std::string& url : std::vector<std::string>{"http://127.0.0.1/a\r\nX-Injected: 1", "http://127.0.0.1/\n",
                                                         std::string("http://h/\0x", 11), "http://127.0.0.1/\x7f"}) {
    WebClient c(*transport);
    ASSERT_TRUE(c.Open());
    EXPECT_FALSE(c.OpenRequest("GET", url));
    EXPECT_FALSE(c.SendText(std::string()));
  }
  EXPECT_EQ(transport->sent, 0);
  WebClient c(*transport);
  ASSERT_TRUE(c.Open());
  EXPECT_TRUE(c.OpenRequest("GET", "http://127.0.0.1/a%0D%0A"));  // escaped bytes are the server's business
}

}  // namespace
}  // namespace lanshu::web
