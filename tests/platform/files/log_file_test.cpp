/*
 * Tests the one-line log format with escaped control characters, a private log file that rotates
 * by size and keeps one old generation, and installing that file as the process's log sink.
 */
#include "platform/log_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace lanshu::platform {
namespace {

using lanshu::testing::readFile;
using lanshu::testing::ScratchDir;

TEST(LogFile, OneLinePerRecordWithTimeLevelThreadAndSubsystem) {
  // The message holds a newline and a CR, which must come out escaped so one record stays on one
  // line.
  const log::Record record{log::Level::Warning, "settings", "ui", "line one\nline two\r"};
  // 2026-12-13 00:52:01.007 UTC
  EXPECT_EQ(FormatLogLine(record, 1797123121007),
            "2026-12-13T00:52:01.007Z warning ui settings: line one\\nline two\\r\n");
}

TEST(LogFile, IsPrivateAndRotatesKeepingOneOldFile) {
  ScratchDir dir;
  const std::string path = dir / "lanshu.log";
  // Ten records with a 60-byte message go past the 200-byte cap, so at least one rotation happens.
  LogFile file(path, 200);
  const std::string message(60, 'a');
  const log::Record record{log::Level::Info, "test", "main", message};
  for (int i = 0; i < 10; ++i) file.write(record);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_LE(st.st_size, 200);
  ASSERT_EQ(::stat((path + ".1").c_str(), &st), 0);
  EXPECT_LE(st.st_size, 200);
  // Only one old generation is kept, so no ".2" file may exist.
  EXPECT_NE(::stat((path + ".2").c_str(), &st), 0);
  // Nothing lost at the rotation: the lines of both files are whole.
  const std::string text = readFile(path + ".1") + readFile(path);
  // All lines of this record have the length of one formatted at time 0, so a total that is a
  // whole multiple means no line was split between the two files.
  EXPECT_EQ(text.size() % FormatLogLine(record, 0).size(), 0u);
}

TEST(LogFile, InstalledAsTheProcessSink) {
  ScratchDir dir;
  ASSERT_TRUE(InstallLogFile(dir.path()));
  log::setThreadName("ui");
  log::info("settings", "written");
  // An empty sink detaches the log file before it is read, so later log calls no longer write into
  // this scratch folder.
  log::setSink({});
  const std::string text = readFile(dir / "lanshu.log");
  EXPECT_NE(text.find(" info ui settings: written\n"), std::string::npos) << text;
  EXPECT_FALSE(InstallLogFile(dir / "missing/"));
}

}  // namespace
}  // namespace lanshu::platform
