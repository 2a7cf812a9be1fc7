/*
 * Tests RunHiddenAndWait. Each vector element reaches the program as a single argument with no
 * shell interpretation, and the call returns only after the child has exited. Its stdout and
 * stderr lines are logged under "process", and the result says only whether the program started.
 * The fixture collects log records behind a mutex so that the tests can search them.
 */
#include "platform/process.h"

#include <fstream>
#include <mutex>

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
  const std::string tricky = "a b; touch " + (dir / "injected") + " $(id)";
  // "sh" fills $0 for the sh -c script, so tricky is $1 and the output path $2, and $# is 2.
  ASSERT_TRUE(RunHiddenAndWait({"sh", "-c", "printf '%s|%s' \"$#\" \"$1\" > \"$2\"", "sh", tricky, dir / "out"}));
  EXPECT_EQ(readFile(dir / "out"), "2|" + tricky);
  EXPECT_FALSE(std::ifstream(dir / "injected").good());
}

TEST_F(RunHiddenAndWaitTest, WaitsAndSendsOutputToTheLog) {
  ScratchDir dir;
  // The sleep puts the touch last, so the file being there on return shows the call waited for the
  // exit.
  ASSERT_TRUE(RunHiddenAndWait({"sh", "-c", "echo to-out; echo to-err >&2; sleep 0.1; touch \"$0\"", dir / "done"}));
  EXPECT_TRUE(std::ifstream(dir / "done").good());  // the child had ended when the call returned
  EXPECT_NE(logged().find("process: sh: to-out\n"), std::string::npos) << logged();
  EXPECT_NE(logged().find("process: sh: to-err\n"), std::string::npos) << logged();
}

TEST_F(RunHiddenAndWaitTest, ReportsOnlyWhetherTheProcessStarted) {
  // An exit status of 1 still counts as started; an unknown name, a missing path and an empty list
  // all fail.
  EXPECT_TRUE(RunHiddenAndWait({"false"}));  // started; its exit code is not examined
  EXPECT_FALSE(RunHiddenAndWait({"lanshu-no-such-program"}));
  EXPECT_FALSE(RunHiddenAndWait({"/nonexistent/bin/tool", "x"}));
  EXPECT_FALSE(RunHiddenAndWait({}));
}

}  // namespace
}  // namespace lanshu::platform
