#include "games/game_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/launcher.h"
#include "support/map_settings.h"
#include "support/recording_window_port.h"
#include "text/gbk.h"

namespace lanshu::games {
namespace {

namespace fs = std::filesystem;

// Settings kept in a map, and the real launcher of the platform.
struct PathHarness {
  PathHarness() {
    hooks.settings = &settings;
    hooks.launch = [](const std::string& path) { return platform::LaunchProgram(path); };
    hooks.window = &window;
  }
  lanshu::testing::MapSettings settings;
  lanshu::testing::RecordingWindowPort window;
  GamePathHooks hooks;
};

// A folder with a small script that appends a line to a marker file each time it runs.
struct ScriptFolder {
  ScriptFolder() {
    char tmpl[] = "/tmp/lanshu-games-test-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~ScriptFolder() { fs::remove_all(dir); }
  std::string script(const std::string& name) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\necho ran >> '" << dir << "/marker'\n";
    chmod(path.c_str(), 0700);
    return path;
  }
  int runs(int expected) const {
    // The game runs detached; give it a moment to write its line.
    for (int i = 0; i < 200; ++i) {
      if (count() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return count();
  }
  int count() const {
    std::ifstream in(dir + "/marker");
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }
  std::string dir;
};

TEST(GamePath, EachGameKeepsItsOwnPath) {
  PathHarness h;
  ScriptFolder folder;
  const std::string path = folder.script("game12");
  SetGamePath(h.hooks, "12", std::nullopt);  // cancelled: nothing written
  EXPECT_TRUE(h.settings.values.empty());
  SetGamePath(h.hooks, "12", text::gbk("/old/path"));
  SetGamePath(h.hooks, "12", path);  // replaces the earlier path
  EXPECT_EQ(h.settings.values.at("STRAT/12"), path);

  EXPECT_EQ(StartGame(h.hooks, "7"), StartGameResult::NoPath);
  EXPECT_EQ(h.window.messages, (std::vector<std::string>{"您还未设置该游戏的路径，请点击下方的设置游戏路径"}));
  EXPECT_EQ(StartGame(h.hooks, "12"), StartGameResult::Started);
  EXPECT_EQ(StartGame(h.hooks, "12"), StartGameResult::Started);  // twice: two processes
  EXPECT_EQ(folder.runs(2), 2);
}

TEST(GamePath, StoredValuesThatCannotStartAreNotStarted) {
  ScriptFolder folder;
  const std::string prefix = folder.script("my");  // "…/my" exists and would run if the path were split at the blank
  const std::string withBlank = folder.script("my game");
  chmod(withBlank.c_str(), 0600);  // not executable
  struct Case {
    const char* what;
    std::string stored;
    StartGameResult result;
  };
  const Case cases[] = {
      {"the text that means no path", text::gbk("未设置游戏路径"), StartGameResult::NoPath},
      {"an empty value is a path, and starts nothing", "", StartGameResult::NotStarted},
      {"a file that no longer exists", folder.dir + "/gone", StartGameResult::NotStarted},
      {"a folder", folder.dir, StartGameResult::NotStarted},
      {"a blank in the path never runs a prefix", withBlank + " --flag", StartGameResult::NotStarted},
      {"a non-executable file with a blank", withBlank, StartGameResult::NotStarted},
  };
  for (const Case& c : cases) {
    PathHarness h;
    h.settings["STRAT/5"] = c.stored;
    EXPECT_EQ(StartGame(h.hooks, "5"), c.result) << c.what;
  }
  EXPECT_EQ(folder.count(), 0);
}

TEST(GamePath, APathWithBlanksAndChineseStartsAsOneProgram) {
  PathHarness h;
  ScriptFolder folder;
  folder.script("我的");  // the prefix before the blank, which must not run
  const std::string path = folder.script("我的 游戏");
  SetGamePath(h.hooks, "3", text::gbk(path));
  EXPECT_EQ(StartGame(h.hooks, "3"), StartGameResult::Started);
  EXPECT_EQ(folder.runs(1), 1);
}

}  // namespace
}  // namespace lanshu::games
