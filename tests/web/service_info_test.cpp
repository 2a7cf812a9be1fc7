// The application information record and the connectivity test.
#include <gtest/gtest.h>

#include "platform/http_transport.h"
#include "support/http/test_http_server.h"
#include "text/gbk.h"
#include "web/has_internet.h"
#include "web/service_info.h"

namespace lanshu::web {
namespace {

// ParseServiceInfo reads key=value lines ending in CRLF up to a blank line, and everything after
// that is the announcement. Keys may come in any order, unknown keys are ignored, and both version
// and download must be present. An empty body and a malformed one each give their own reason.
TEST(ServiceInfoTest, ParsesTheRecordOrGivesTheReason) {
  // The announcement is GBK text made of title||link lines, compared byte for byte after parsing.
  const std::string announcement = text::gbk("公告一||http://127.0.0.1/1.html\r\n公告二||http://127.0.0.1/2.html\r\n");
  struct Case {
    std::string body;
    bool ok;
    std::string version, download, announcement, reason;
  } cases[] = {
      {"version=v3.0\r\ndownload=http://d/x\r\n\r\n" + announcement, true, "v3.0", "http://d/x", announcement, ""},
      {"download=\r\nextra=1\r\nversion=v3.1\r\n\r\n", true, "v3.1", "", "", ""},  // order free, empty text
      {"", false, "", "", "", text::gbk("无法连接服务器")},
      {"<html>404</html>", false, "", "", "", text::gbk("应用信息格式错误")},
      {"version=v3.0\r\n\r\nx", false, "", "", "", text::gbk("应用信息格式错误")},  // download missing
      // A value is one line: a bare CR or LF (or a zero byte) would carry a second one along.
      {"version=v3.0\rdownload=http://e/\r\ndownload=http://d/x\r\n\r\n", false, "", "", "",
       text::gbk("应用信息格式错误")},
      {"version=v3.0\ndownload=http://e/\r\ndownload=http://d/x\r\n\r\n", false, "", "", "",
       text::gbk("应用信息格式错误")},
      {std::string("version=v3.0\0x\r\ndownload=\r\n\r\n", 29), false, "", "", "", text::gbk("应用信息格式错误")},
  };
  // The last case is built with an explicit length of 29 (12 + 1 + 1 + 2 + 9 + 2 + 2) so the zero
  // byte and everything after it stay in the body.
  for (const auto& c : cases) {
    const auto info = ParseServiceInfo(c.body);
    ASSERT_EQ(info.isOk(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(info->version, c.version);
      EXPECT_EQ(info->downloadAddress, c.download);
      EXPECT_EQ(info->announcement, c.announcement);
    } else {
      EXPECT_EQ(info.error().detail, c.reason);
    }
  }
}

// FetchServiceInfo takes the getter as a function, so the test needs no server; it appends
// /m/appinfo.txt to the back-end base it is given.
TEST(ServiceInfoTest, FetchesFromTheBackEndPath) {
  std::string asked;
  const auto info = FetchServiceInfo(
      [&](const std::string& url) {
        asked = url;
        return std::string("version=v3.0\r\ndownload=\r\n\r\n");
      },
      "http://127.0.0.1:18080");
  EXPECT_EQ(asked, "http://127.0.0.1:18080/m/appinfo.txt");
  EXPECT_TRUE(info.isOk());
}

// Any answer counts as connected, a 404 included. Only no answer at all, or an empty URL, gives
// false. The probe also sends its own User-Agent line.
TEST(HasInternetTest, AnyAnswerOfTheTestPageCounts) {
  const auto http = platform::MakeHttpTransport();
  // The port is kept outside the block so that, once the server is destroyed, the same URL points
  // at a port nobody listens on.
  int port = 0;
  {
    testing::http::TestHttpServer server([](const std::string& path, const std::string&) {
      return path == "/online.txt" ? testing::http::Response(200, "OK", "ok")
                                   : testing::http::Response(404, "Not Found", "no");
    });
    ASSERT_TRUE(server.ok());
    port = server.port();
    EXPECT_TRUE(HasInternetAt(*http, server.url("/online.txt")));
    EXPECT_TRUE(HasInternetAt(*http, server.url("/missing")));
    EXPECT_EQ(server.requests()[0].find("User-Agent: test\r\n") != std::string::npos, true);
  }
  EXPECT_FALSE(HasInternetAt(*http, ""));
  EXPECT_FALSE(HasInternetAt(*http, "http://127.0.0.1:" + std::to_string(port) + "/online.txt"));  // nobody listens now
}

}  // namespace
}  // namespace lanshu::web
