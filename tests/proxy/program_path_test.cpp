// A program joins the list only with a path the settings file can hold and a file that can run;
// otherwise the user is told which of the two it is.
#include <gtest/gtest.h>

#include "proxy/program_path.h"
#include "text/gbk.h"

namespace lanshu::proxy {
namespace {

TEST(ProgramPathRefusal, SaysWhyAPathCannotJoinTheList) {
  struct Case {
    const char* what;
    std::string path;
    bool executable;
    const char* reasonStart;  // nullptr: accepted
  };
  const Case cases[] = {
      {"plain", "/usr/games/frozen-bubble", true, nullptr},
      {"Chinese that GBK holds", "/home/玩家/游戏/启动器", true, nullptr},
      {"not executable", "/home/player/readme.txt", false, "无法添加该程序：所选文件不是可执行程序。"},
      {"emoji GBK cannot hold", "/home/player/\xF0\x9F\x8E\xAE/game", true, "无法添加该程序：路径中有无法保存的字符"},
      {"Korean GBK cannot hold", "/home/player/\xEA\xB2\x8C\xEC\x9E\x84/run", true, "无法添加该程序：路径中有无法保存的字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto refusal = ProgramPathRefusal(c.path, c.executable);
    if (c.reasonStart == nullptr) {
      EXPECT_FALSE(refusal.has_value()) << text::gbkToUtf8(refusal.value_or(""));
    } else {
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(text::gbkToUtf8(*refusal).rfind(c.reasonStart, 0), 0u) << text::gbkToUtf8(*refusal);
    }
  }
}

}  // namespace
}  // namespace lanshu::proxy
