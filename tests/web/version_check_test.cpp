// The version check, the announcement board's lines and the addresses the client may open.
#include <gtest/gtest.h>

#include "text/gbk.h"
#include "web/announcements.h"
#include "web/version_check.h"
#include "web/web_address.h"

namespace lanshu::web {
namespace {

// Builds a successful result with the first ServiceInfo field left empty; the value converts to
// Result<ServiceInfo> when returned.
Result<ServiceInfo> info(const std::string& version,
                         const std::string& download = "http://127.0.0.1:18080/d/x.tar.gz") {
  return ServiceInfo{"", version, download};
}

// The version is compared as exact bytes with kClientVersion, which the "same" case shows to be
// v3.0, so a capital V, a trailing zero or an older version all count as new. A failed result is
// Unavailable. An empty address, or one that is not http or https, gives NoAddress.
TEST(VersionCheckTest, PromptsOnlyForAReadableDifferentVersionWithAWebAddress) {
  struct Case {
    const char* name;
    Result<ServiceInfo> info;
    VersionVerdict verdict;
  } cases[] = {
      {"same", info("v3.0"), VersionVerdict::UpToDate},
      {"capital V", info("V3.0"), VersionVerdict::NewVersion},
      {"trailing zero", info("v3.00"), VersionVerdict::NewVersion},
      {"older", info("v2.9"), VersionVerdict::NewVersion},
      {"newer", info("v3.1"), VersionVerdict::NewVersion},
      {"https address", info("v3.1", "HTTPS://example.test/x"), VersionVerdict::NewVersion},
      {"unavailable", Result<ServiceInfo>::failure(1, text::gbk("无法连接服务器")), VersionVerdict::Unavailable},
      {"empty address", info("v3.1", ""), VersionVerdict::NoAddress},
      {"file address", info("v3.1", "file:///etc/passwd"), VersionVerdict::NoAddress},
      {"empty version, empty address", info("", ""), VersionVerdict::NoAddress},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JudgeVersion(c.info, kClientVersion), c.verdict) << c.name;
    int asked = 0;
    std::vector<std::string> handedOff;
    // Each case runs twice, with the prompt answering cancel first and OK second.
    for (const bool ok : {false, true}) {
      // CheckVersion's result says whether start-up goes on: it is false for NewVersion whatever
      // the answer, and true for the other verdicts here. The last two actions are left empty.
      const bool goOn = CheckVersion(c.info, kClientVersion,
                                     {[&] {
                                        ++asked;
                                        return ok;
                                      },
                                      [&](const std::string& ini) { handedOff.push_back(ini); },
                                      {},
                                      {}});
      EXPECT_EQ(goOn, c.verdict != VersionVerdict::NewVersion) << c.name;
    }
    if (c.verdict == VersionVerdict::NewVersion) {
      // The prompt is asked once per run, but the address is handed off only after OK, so there is
      // exactly one hand-off.
      EXPECT_EQ(asked, 2) << c.name;
      // Cancel hands nothing off; OK hands off exactly the address bytes.
      ASSERT_EQ(handedOff.size(), 1u) << c.name;
      EXPECT_EQ(handedOff[0], c.info->downloadAddress) << c.name;
    } else {
      EXPECT_EQ(asked, 0) << c.name;
      EXPECT_TRUE(handedOff.empty()) << c.name;
    }
  }
}

// With the package-manager flag, a new version is only told once; the test checks that it is
// neither asked about nor handed off, and that start-up stops.
TEST(VersionCheckTest, APackagedClientIsToldToUseThePackageManagerAndNeverHandsOff) {
  int asked = 0;
  int handedOff = 0;
  std::vector<std::string> told;
  VersionCheckActions actions;
  actions.askToUpdate = [&] {
    ++asked;
    return true;
  };
  actions.handOff = [&](const std::string&) { ++handedOff; };
  actions.installedByPackageManager = [] { return true; };
  actions.tell = [&](const std::string& text) { told.push_back(text); };
  EXPECT_EQ(JudgeVersion(info("v3.1"), kClientVersion, true), VersionVerdict::PackageManaged);
  EXPECT_FALSE(CheckVersion(info("v3.1"), kClientVersion, actions));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(handedOff, 0);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], text::gbk("检测到程序有新版本，请通过系统的软件包管理器更新本程序。"));
  // Up to date or without information, a packaged client goes on like any other.
  EXPECT_TRUE(CheckVersion(info("v3.0"), kClientVersion, actions));
  // A failed result neither tells nor stops, so told still has its one entry afterwards.
  EXPECT_TRUE(CheckVersion(Result<ServiceInfo>::failure(1, "x"), kClientVersion, actions));
  EXPECT_EQ(told.size(), 1u);
}

// The hand-off content is exactly the address bytes, with no line end added; the prompt texts are
// fixed GBK strings.
TEST(VersionCheckTest, UpdateIniIsTheAddressBytesWithoutLineEnd) {
  const std::string address = "http://127.0.0.1:18080/download/lanshu-3.1.tar.gz";
  EXPECT_EQ(UpdateIniContent({"", "v3.1", address}), address);
  EXPECT_EQ(UpdatePromptTitle(), text::gbk("新版本提示"));
  EXPECT_EQ(UpdatePromptText(), text::gbk("检测到程序有新版本，是否启动更新？取消则不能启动程序。"));
  EXPECT_EQ(UpToDateText(), text::gbk("您的程序版本是最新版的！"));
}

// PadCaption pads with spaces to 28 bytes, counting bytes rather than characters: four GBK
// characters are 8 bytes, so 20 spaces follow. Longer captions are left as they are, and an empty
// one becomes 28 spaces.
TEST(AnnouncementTest, CaptionsArePaddedTo28Bytes) {
  const std::string four = text::gbk("官方公告");  // 8 bytes
  EXPECT_EQ(PadCaption(four), four + std::string(20, ' '));
  const std::string thirty(30, 'x');
  EXPECT_EQ(PadCaption(thirty), thirty);
  EXPECT_EQ(PadCaption(std::string(28, 'y')), std::string(28, 'y'));
  EXPECT_EQ(PadCaption(""), std::string(28, ' '));
}

TEST(AnnouncementTest, LinesFillAtMostSixButtons) {
  auto lines = [](int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "t" + std::to_string(i) + "||http://127.0.0.1/" + std::to_string(i) + "\r\n";
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> titles;  // unpadded
    std::vector<std::string> links;
  } cases[] = {
      {"empty", "", {}, {}},
      {"two", lines(2), {"t1", "t2"}, {"http://127.0.0.1/1", "http://127.0.0.1/2"}},
      {"eight",
       lines(8),
       {"t1", "t2", "t3", "t4", "t5", "t6"},
       {"http://127.0.0.1/1", "http://127.0.0.1/2", "http://127.0.0.1/3", "http://127.0.0.1/4", "http://127.0.0.1/5",
        "http://127.0.0.1/6"}},
      {"three fields", "a||http://127.0.0.1/a||extra", {"a"}, {"http://127.0.0.1/a"}},
      {"no final line end", "a||http://h/a\r\nb||http://h/b", {"a", "b"}, {"http://h/a", "http://h/b"}},
      {"lines without address", "a\r\n\r\nb||\r\nc||http://h/c", {"a", "", "b", "c"}, {"", "", "", "http://h/c"}},
      {"error text",
       AnnouncementText(Result<ServiceInfo>::failure(1, text::gbk("无法连接服务器"))),
       {text::gbk("获取公告错误：无法连接服务器")},
       {""}},
  };
  for (const auto& c : cases) {
    // Every slot starts as "stale", so the link checks below prove that FillAnnouncements clears
    // every slot its lines do not fill.
    AnnouncementLinks links;
    links.fill("stale");
    std::vector<std::pair<int, std::string>> shown;
    // The callback gets a 1-based button number and the padded caption. Lines past the sixth are
    // dropped, a third field is ignored, a last line without CRLF still counts, and an empty line
    // takes a button with an empty title.
    FillAnnouncements(c.text, links, [&](int k, const std::string& caption) { shown.emplace_back(k, caption); });
    ASSERT_EQ(shown.size(), c.titles.size()) << c.name;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].first, static_cast<int>(i) + 1) << c.name;
      EXPECT_EQ(shown[i].second, PadCaption(c.titles[i])) << c.name;
    }
    for (int k = 1; k <= kAnnouncementButtons; ++k) {
      // Buttons past the last line expect an empty link.
      const std::string want = static_cast<std::size_t>(k) <= c.links.size() ? c.links[k - 1] : "";
      EXPECT_EQ(AnnouncementLink(links, k), want) << c.name << " button " << k;
    }
  }
}

// IsWebAddress accepts only http or https, in any case, with a non-empty host. It refuses spaces,
// quotes, control or non-ASCII bytes, a leading space, other schemes and bare paths or options.
TEST(WebAddressTest, OnlyHttpAndHttpsPagesAreOpened) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:18080/news/1.html", true},
      {"https://kefu.example.test/chat?id=1#top", true},
      {"HTTP://127.0.0.1/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"http://", false},
      {"http:///path", false},
      {"ftp://127.0.0.1/x", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {"http://127.0.0.1/a b", false},
      {"http://127.0.0.1/\"x", false},
      {"http://127.0.0.1/\n", false},
      {"http://127.0.0.1/\xb9\xab", false},
      {" http://127.0.0.1/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.ok) << c.address;
}

}  // namespace
}  // namespace lanshu::web
