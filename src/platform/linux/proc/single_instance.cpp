/*
 * Keeps one instance running by taking an exclusive flock on a lock file in the temporary folder.
 * FileLock owns the descriptor, and the lock lasts as long as that descriptor stays open.
 * AcquireSingleInstance keeps one FileLock in a static for the rest of the process.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/log.h"
#include "platform/paths.h"

namespace lanshu::platform {

Result<FileLock> FileLock::tryLock(const std::string& path) {
  // O_NOFOLLOW: the folder is private, but a planted link must still not redirect the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int err = errno;
    return Result<FileLock>::failure(err, "cannot open " + path + ": " + std::strerror(err));
  }
  int rc;
  do {
    // LOCK_NB makes a lock held elsewhere fail at once; an EINTR is retried.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    // EAGAIN is reported as EWOULDBLOCK, so callers test only one code.
    return Result<FileLock>::failure(err == EAGAIN ? EWOULDBLOCK : err, "lock " + path + " is held");
  }
  return FileLock(fd);
}

// The moved-from lock gets -1 and closes nothing.
FileLock::FileLock(FileLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (m_fd >= 0) ::close(m_fd);
}

// Runs on the UI thread during start-up.
bool AcquireSingleInstance(const std::string& tempDir) {
  static std::mutex m;
  static std::optional<FileLock> held;  // never released: the lock lives as long as the process
  std::lock_guard lock(m);
  // After one success, later calls return true without opening the file again.
  if (held) return true;
  const std::string path = tempDir + "lanshu.lock";
  Result<FileLock> result = FileLock::tryLock(path);
  if (result) {
    held.emplace(std::move(result).value());
    return true;
  }
  if (result.error().code == EWOULDBLOCK) {
    log::info("app", "another instance holds " + path);
    return false;
  }
  log::warning("app", "single-instance check skipped: " + result.error().detail);
  // Errors other than a held lock do not stop start-up.
  return true;
}

}  // namespace lanshu::platform
