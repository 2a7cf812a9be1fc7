// The single-instance lock across two real processes.
#include "platform/single_instance.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace lanshu::platform {
namespace {

// A child process that takes the lock, reports "1" (or "0") through a pipe and then waits to be
// killed; the parent gets its pid.
pid_t startHolder(const std::string& path, char* reported) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Result<FileLock> lock = FileLock::tryLock(path);
    const char c = lock.isOk() ? '1' : '0';
    (void)::write(fds[1], &c, 1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  *reported = 0;
  if (pid > 0 && ::read(fds[0], reported, 1) != 1) *reported = 0;
  ::close(fds[0]);
  return pid;
}

TEST(SingleInstance, SecondAcquirerIsRefusedUntilTheHolderDies) {
  lanshu::testing::ScratchDir dir;
  const std::string path = dir / "lanshu.lock";
  char reported = 0;
  const pid_t holder = startHolder(path, &reported);
  ASSERT_GT(holder, 0);
  ASSERT_EQ(reported, '1');

  Result<FileLock> second = FileLock::tryLock(path);
  EXPECT_FALSE(second.isOk());
  EXPECT_EQ(second.error().code, EWOULDBLOCK);

  // A crash of the holder: the kernel drops its lock and the next start passes.
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  Result<FileLock> third = FileLock::tryLock(path);
  ASSERT_TRUE(third.isOk()) << third.error().detail;

  // And while this process holds it, a new process is refused.
  const pid_t refused = startHolder(path, &reported);
  ASSERT_GT(refused, 0);
  EXPECT_EQ(reported, '0');
  ::kill(refused, SIGKILL);
  ::waitpid(refused, &status, 0);
}

TEST(SingleInstance, LockGoesWithItsObject) {
  lanshu::testing::ScratchDir dir;
  const std::string path = dir / "lanshu.lock";
  {
    Result<FileLock> first = FileLock::tryLock(path);
    ASSERT_TRUE(first.isOk());
    EXPECT_FALSE(FileLock::tryLock(path).isOk());  // another open of the file is another instance
  }
  EXPECT_TRUE(FileLock::tryLock(path).isOk());
  EXPECT_FALSE(FileLock::tryLock(dir / "missing/lanshu.lock").isOk());
}

}  // namespace
}  // namespace lanshu::platform
