/*
 * Checks the order in which the shell's start-up and shutdown code calls its hooks and its window,
 * by having both write into one shared string list that is then compared with the expected
 * sequence. recordingHooks fills each StartupHooks field it sets with a lambda that appends its
 * own name, and for some hooks its argument or result as well. MergedWindow appends its window
 * calls to the same vector, so one log shows how OnMainWindowCreated interleaves the two. Further
 * cases cover the early ends, empty hooks, OnMainWindowDestroyed, StartProgram's decisions, and
 * tray events and menu items.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include "support/recording_shell_window.h"
#include "support/recording_window_port.h"

namespace lanshu::shell {
namespace {

using testing::RecordingShellWindow;
using testing::RecordingWindowPort;

// Hooks that write their step into the same list as the window calls.
StartupHooks recordingHooks(std::vector<std::string>& log, bool catalogueOk = true, bool versionOk = true) {
  StartupHooks h;
  // step builds a hook from a name: the lambda holds the log by reference and the literal's
  // pointer, so the hooks must not outlive the vector they write to.
  auto step = [&log](const char* name) { return [&log, name] { log.push_back(name); }; };
  h.setBackEndHost = step("setBackEndHost");
  h.downloadCatalogue = step("downloadCatalogue");
  h.createProgramIconList = step("createProgramIconList");
  h.loadMyGames = step("loadMyGames");
  // drawGameList's result decides whether start-up goes on; passing catalogueOk as false makes
  // OnMainWindowCreated stop right after this step.
  h.drawGameList = [&log, catalogueOk] {
    log.push_back("drawGameList");
    return catalogueOk;
  };
  h.obtainServiceInfo = step("obtainServiceInfo");
  h.announcementText = [&log] {
    log.push_back("announcementText");
    return std::string("notes");
  };
  // The version is logged with the hook's name so the expected list can show that "v3.0" is what
  // start-up passes in; versionOk false ends the start-up here.
  h.checkVersion = [&log, versionOk](const std::string& clientVersion) {
    log.push_back("checkVersion " + clientVersion);
    return versionOk;
  };
  // Logging the argument shows that announcementText's result ("notes") is handed on to this hook.
  h.fillAnnouncements = [&log](const std::string& t) { log.push_back("fillAnnouncements " + t); };
  h.loadProgramList = step("loadProgramList");
  h.hangUpTunnel = step("hangUpTunnel");
  h.applyRouteDeletion = step("applyRouteDeletion");
  return h;
}

// Window calls and hooks interleaved, in the order they happened.
struct MergedWindow : RecordingShellWindow {
  explicit MergedWindow(std::vector<std::string>& l) : log(l) {}
  void showSplash() override { log.push_back("showSplash"); }
  void destroySplash() override { log.push_back("destroySplash"); }
  void installTrayIcon(const std::string& tip) override { log.push_back("installTrayIcon " + text::gbkToUtf8(tip)); }
  void attachMainWindowShadow() override { log.push_back("attachMainWindowShadow"); }
  void delayPumping(int ms) override { log.push_back("delayPumping " + std::to_string(ms)); }
  void enableMainWindow() override { log.push_back("enableMainWindow"); }
  // Besides logging, this sets the destroyed flag the recording base declares, and the exit test
  // expects nothing to be logged after it.
  void destroyMainWindow() override {
    log.push_back("destroyMainWindow");
    destroyed = true;
  }
  // A reference to the hooks' vector, so window calls and hook calls land in one list in the order
  // they happen.
  std::vector<std::string>& log;
};

TEST(Startup, MainWindowCreatedRunsSixteenStepsInOrder) {
  std::vector<std::string> log;
  MergedWindow window(log);
  OnMainWindowCreated(recordingHooks(log), window);
  // Sixteen entries: the splash and tray come after the host is set and before any download, and
  // the window is enabled only after the splash is gone and the 1000 ms delay.
  EXPECT_EQ(log, (std::vector<std::string>{"setBackEndHost", "showSplash", "installTrayIcon 岚枢网游加速器",
                                           "downloadCatalogue", "createProgramIconList", "loadMyGames", "drawGameList",
                                           "obtainServiceInfo", "attachMainWindowShadow", "announcementText",
                                           "checkVersion v3.0", "fillAnnouncements notes", "loadProgramList",
                                           "destroySplash", "delayPumping 1000", "enableMainWindow"}));
}

TEST(Startup, EndsEarlyOnABadCatalogueOrANewerVersion) {
  {
    std::vector<std::string> log;
    MergedWindow window(log);
    OnMainWindowCreated(recordingHooks(log, false, true), window);
    // Guards the end()-3 arithmetic below against a log shorter than three entries.
    ASSERT_GE(log.size(), 3u);
    // After a failed catalogue, the last steps are the splash's removal and the window's
    // destruction, with no announcements, delay or enabling after them.
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{"drawGameList", "destroySplash", "destroyMainWindow"}));
  }
  {
    std::vector<std::string> log;
    MergedWindow window(log);
    OnMainWindowCreated(recordingHooks(log, true, false), window);
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{"checkVersion v3.0", "destroySplash", "destroyMainWindow"}));
  }
}

// The tray's exit, taken while start-up waits for the back end, ends the loading there.
TEST(Startup, AnExitDuringTheWaitForTheBackEndEndsTheLoading) {
  for (const char* step : {"downloadCatalogue", "obtainServiceInfo"}) {
    std::vector<std::string> log;
    MergedWindow window(log);
    StartupHooks hooks = recordingHooks(log);
    // Plays a tray exit taken inside a back-end step: the hook logs its name and then destroys the
    // window before it returns.
    auto exitFromTray = [&log, &window, step] {
      log.push_back(step);
      window.destroyMainWindow();
    };
    (std::string(step) == "downloadCatalogue" ? hooks.downloadCatalogue : hooks.obtainServiceInfo) = exitFromTray;
    OnMainWindowCreated(hooks, window);
    // Only the last two entries are checked: nothing from later steps may follow the destruction.
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{step, "destroyMainWindow"}))
        << step;
  }
}

TEST(Startup, StandInHooksDoNothing) {
  RecordingShellWindow window;
  // A default StartupHooks holds empty std::functions; the window calls still run in order, so
  // empty hooks are skipped rather than called.
  OnMainWindowCreated(StartupHooks{}, window);
  EXPECT_EQ(window.calls,
            (std::vector<std::string>{"showSplash", "installTrayIcon 岚枢网游加速器", "attachMainWindowShadow",
                                      "destroySplash", "delayPumping 1000", "enableMainWindow"}));
  // Must return without any hook to call.
  OnMainWindowDestroyed(StartupHooks{});
}

TEST(Startup, DestroyedHangsUpThenDeletesRoutes) {
  std::vector<std::string> log;
  OnMainWindowDestroyed(recordingHooks(log));
  // The tunnel is hung up before the route deletion is applied.
  EXPECT_EQ(log, (std::vector<std::string>{"hangUpTunnel", "applyRouteDeletion"}));
}

TEST(Startup, StartProgramChecks) {
  struct Case {
    const char* what;
    bool single;
    bool online;
    StartDecision decision;
    std::vector<std::string> calls;
    int internetTests;
  };
  // The second case shows that the single-instance check comes first: a refusal gives
  // AlreadyRunning without a single internet test.
  const Case cases[] = {
      {"first instance, online", true, true, StartDecision::LoadMainWindow, {}, 1},
      {"second instance: refusal, no network access", false, true, StartDecision::AlreadyRunning,
       {"messageBox 提示 已经运行，请不要重复运行！"}, 0},
      {"offline", true, false, StartDecision::NoConnection, {"messageBox 信息： 连接服务器失败！"}, 1},
  };
  for (const auto& c : cases) {
    RecordingWindowPort boxes;
    int tests = 0;
    StartupHooks h;
    // Both lambdas capture the current case and the counter by reference; they live only for this
    // iteration.
    h.acquireSingleInstance = [&] { return c.single; };
    h.hasInternet = [&] {
      ++tests;
      return c.online;
    };
    EXPECT_EQ(StartProgram(h, boxes), c.decision) << c.what;
    EXPECT_EQ(boxes.takeCalls(), c.calls) << c.what;
    EXPECT_EQ(tests, c.internetTests) << c.what;
  }
}

TEST(Tray, EventsAndMenu) {
  struct Case {
    TrayEvent event;
    std::vector<std::string> calls;
  };
  const Case cases[] = {{TrayEvent::LeftRelease, {}},
                        {TrayEvent::LeftDoubleClick, {"showMainWindow"}},
                        {TrayEvent::RightRelease, {"popUpTrayMenu"}}};
  for (const auto& c : cases) {
    RecordingShellWindow window;
    OnTrayEvent(c.event, window);
    // The event is cast to int so that a failure prints which case failed.
    EXPECT_EQ(window.calls, c.calls) << static_cast<int>(c.event);
  }

  RecordingShellWindow window;
  RecordingWindowPort port;
  StartupHooks hooks;
  OnTrayMenu(TrayMenuItem::ShowWindow, hooks, window, port);
  OnTrayMenu(TrayMenuItem::StopAcceleration, hooks, window, port);  // stand-in: nothing runs
  // With no stop hook set, the stop item reports through the port that nothing is accelerating.
  EXPECT_EQ(port.messages, (std::vector<std::string>{"您还未加速！"}));
  int stops = 0;
  // Returns true once it has counted, so the stop counts as done and the port gets no second
  // message.
  hooks.stopAccelerationFromTray = [&] { return ++stops > 0; };
  OnTrayMenu(TrayMenuItem::StopAcceleration, hooks, window, port);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(port.messages.size(), 1u);
  // The window sees only the show and the exit's destruction; the stop items never reach it.
  OnTrayMenu(TrayMenuItem::Exit, hooks, window, port);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"showMainWindow", "destroyMainWindow"}));
}

}  // namespace
}  // namespace lanshu::shell
