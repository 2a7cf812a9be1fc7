#pragma once
// One running client at a time: an exclusive flock on "<tempDir>/lanshu.lock", held for the life
// of the process. The kernel drops the lock on any end of the holder, a crash included, so a dead
// instance never blocks the next start.

#include <string>

#include "base/result.h"

namespace lanshu::platform {

// A held lock file; the lock is released when the object ends (or the process, however it ends).
class FileLock {
 public:
  // Error code EWOULDBLOCK when another open file (another process) holds the lock; other errno
  // values when the file cannot be opened.
  static Result<FileLock> tryLock(const std::string& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

// Takes the process's single-instance lock in its private temporary folder `tempDir`. False only when another running
// instance holds it; when the lock file cannot be made at all the start goes on (logged), as a
// missing lock must not keep the client from running. Calling it again in the same process
// returns true.
bool AcquireSingleInstance(const std::string& tempDir);

}  // namespace lanshu::platform
