/*
 * Tests the two ways of starting a program. RunHiddenAndWait passes each vector element to the
 * program as one argument, with no shell reading it, and accepts a bare name such as "sh" or
 * "false" as well as a path. It returns only after the child has ended, writes each line of the
 * child's stdout and stderr to the log as "process: <program>: <line>", and reports only whether
 * the start succeeded. SpawnDetached returns the child's pid at once; the child runs in a session
 * of its own, with only the environment it is given. It searches PATH only when its second
 * argument is true.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/scratch_dir.h"

namespace lanshu::platform {
namespace {

using lanshu::testing::readFile;
using lanshu::testing::ScratchDir;

class RunHiddenAndWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is set for each test and cleared in TearDown, and it writes each record as
    // "subsystem: message\n", the form the expectations below search for; m_mutex guards m_log
    // between the sink and logged().
    log::setSink([this](const log::Record& r) {
      std::lock_guard lock(m_mutex);
      m_log += std::string(r.subsystem) + ": " + std::string(r.message) + "\n";
    });
  }
  void TearDown() override { log::setSink({}); }
  std::string logged() {
    std::lock_guard lock(m_mutex);
    return m_log;
  }
  std::mutex m_mutex;
  std::string m_log;
};

TEST_F(RunHiddenAndWaitTest, AnArgumentWithSpacesAndSemicolonStaysOneArgument) {
  ScratchDir dir;
  // Through a shell this text would run touch and expand $(id); passed intact, it is only data, so
  // the injected file must never appear.
  const std::string tricky = "a b; touch " + (dir / "injected") + " $(id)";
  // With sh -c, the first word after the script fills $0, so "sh" takes $0, tricky becomes $1 and
  // the output path $2; $# is therefore 2, which is the "2|" expected.
  ASSERT_TRUE(RunHiddenAndWait({"sh", "-c", "printf '%s|%s' \"$#\" \"$1\" > \"$2\"", "sh", tricky, dir / "out"}));
  EXPECT_EQ(readFile(dir / "out"), "2|" + tricky);
  EXPECT_FALSE(std::ifstream(dir / "injected").good());
}

TEST_F(RunHiddenAndWaitTest, WaitsAndSendsOutputToTheLog) {
  ScratchDir dir;
  // No word fills $0 here except the path, so the script touches it; the sleep makes the touch
  // come last, so the file being there on return shows the call waited for the exit.
  ASSERT_TRUE(RunHiddenAndWait({"sh", "-c", "echo to-out; echo to-err >&2; sleep 0.1; touch \"$0\"", dir / "done"}));
  EXPECT_TRUE(std::ifstream(dir / "done").good());  // the child had ended when the call returned
  EXPECT_NE(logged().find("process: sh: to-out\n"), std::string::npos) << logged();
  EXPECT_NE(logged().find("process: sh: to-err\n"), std::string::npos) << logged();
}

TEST_F(RunHiddenAndWaitTest, ReportsOnlyWhetherTheProcessStarted) {
  // The exit status of false is 1, yet the call still counts as a success; an unknown name, a path
  // that does not exist and an empty argument list all fail.
  EXPECT_TRUE(RunHiddenAndWait({"false"}));  // started; its exit code is not examined
  EXPECT_FALSE(RunHiddenAndWait({"lanshu-no-such-program"}));
  EXPECT_FALSE(RunHiddenAndWait({"/nonexistent/bin/tool", "x"}));
  EXPECT_FALSE(RunHiddenAndWait({}));
}

// A detached start: a session of its own, the environment it was given, none of our descriptors
// beyond the standard three; no PATH search unless asked for.
TEST(SpawnDetached, OwnSessionGivenEnvironmentNoDescriptorsOfOurs) {
  ScratchDir dir;
  // Without O_CLOEXEC, so only the spawn can keep them from the child; numbered high, clear of
  // the descriptors the child's shell opens for itself.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // F_DUPFD returns the lowest free descriptor at or above 200, and the copy does not carry
  // close-on-exec; it returns -1 on failure, which the checks below catch.
  const int ours[2] = {::fcntl(pipeEnds[0], F_DUPFD, 200), ::fcntl(pipeEnds[1], F_DUPFD, 200)};
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  ASSERT_GE(ours[0], 200);
  ASSERT_GE(ours[1], 200);
  // The script sends its output to out.part, splits its own /proc stat so that $1 is its pid and
  // $6 its session id, prints those with LANSHU_T and HOME ("none" when unset), lists its open
  // descriptors, and renames out.part to out at the end so the reader never sees half a file.
  const Result<int> pid = SpawnDetached(
      {"/bin/sh", "-c",
       "exec >\"$0.part\"; set -- $(cat /proc/$$/stat); echo \"$1 $6 ${LANSHU_T:-} ${HOME:-none}\"; "
       "for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done; mv \"$0.part\" \"$0\"",
       dir / "out"},
      false, {"LANSHU_T=given", "PATH=/usr/bin:/bin"});
  ASSERT_TRUE(pid) << pid.error().detail;
  // The child is not waited for here; its pid is handed to ReapInBackground.
  ReapInBackground(pid.value());
  // Polls up to 500 times, 10 ms apart (about five seconds), until the renamed output file exists.
  for (int i = 0; i < 500 && !std::ifstream(dir / "out").good(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::istringstream out(readFile(dir / "out"));
  std::string self, session, given, home;
  out >> self >> session >> given >> home;
  EXPECT_EQ(self, std::to_string(pid.value()));
  EXPECT_EQ(session, self) << "the child leads a session of its own";
  EXPECT_EQ(given, "given");
  EXPECT_EQ(home, "none") << "only the given environment";
  // The remaining words are the child's descriptor numbers; neither of the test's pipe ends may be
  // among them.
  for (std::string fd; out >> fd;) {
    EXPECT_NE(fd, std::to_string(ours[0]));
    EXPECT_NE(fd, std::to_string(ours[1]));
  }
  ::close(ours[0]);
  ::close(ours[1]);

  // Without the PATH search a bare name is taken as a path, so the start fails, and the detail
  // names the program.
  const Result<int> relative = SpawnDetached({"sh", "-c", "true"}, false);
  ASSERT_FALSE(relative) << "a name is no path without the PATH search";
  EXPECT_NE(relative.error().detail.find("cannot start sh"), std::string::npos) << relative.error().detail;
  const Result<int> searched = SpawnDetached({"sh", "-c", "true"}, true);
  ASSERT_TRUE(searched) << searched.error().detail;
  ReapInBackground(searched.value());
  // An empty argument list fails even when the PATH search is on.
  EXPECT_FALSE(SpawnDetached({}, true));
}

}  // namespace
}  // namespace lanshu::platform
