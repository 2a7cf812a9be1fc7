/*
 * Removes files holding dial secrets that an ended dial left behind in the private folder,
 * coordinated through flock on the folder's "secrets.lock". A SecretFilesHold keeps a shared lock
 * while a dial's files are in use. RemoveLeftoverSecretFiles asks for an exclusive lock without
 * waiting, so it deletes only when no hold exists. privateDir must end in "/", since the lock name
 * is appended directly.
 */
#include "platform/secret_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string_view>

#include "base/log.h"
#include "platform/paths.h"

namespace lanshu::platform {
namespace {

constexpr const char* kLockName = "secrets.lock";

int openLock(const std::string& privateDir) {
  return ::open((privateDir + kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool between(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The name must be strictly longer than prefix plus suffix, so "swanctl-.conf" does not match
  // but "l2tp-7.options" does.
  return name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

// The files a dial writes that can hold a password or key: the IKE connection file, pppd's
// options (L2TP: the password; older PPTP dials too).
bool isSecretFile(std::string_view name) {
  return between(name, "swanctl-", ".conf") || between(name, "l2tp-", ".options") || between(name, "pppd-", ".options");
}

}  // namespace

int RemoveLeftoverSecretFiles(const std::string& privateDir) {
  const int lock = openLock(privateDir);
  if (lock < 0) return 0;
  int removed = 0;
  // If any hold exists, the exclusive lock fails at once and nothing is scanned or removed, giving
  // 0.
  if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
    if (DIR* dir = ::opendir(privateDir.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        // The lock file itself matches none of the patterns, so it stays.
        if (isSecretFile(entry->d_name) && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
      }
      ::closedir(dir);
    }
  }
  ::close(lock);
  if (removed > 0) {
    log::warning("tunnel",
                 "removed " + std::to_string(removed) + " secret file(s) that an ended dial left in " + privateDir);
  }
  return removed;
}

SecretFilesHold::SecretFilesHold(const std::string& privateDir) : m_fd(openLock(privateDir)) {
  // A blocking shared lock: it waits while a removal pass holds the exclusive one. If the lock
  // file cannot be opened, no hold is taken. Closing in the destructor releases it.
  if (m_fd >= 0) ::flock(m_fd, LOCK_SH);
}

SecretFilesHold::~SecretFilesHold() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace lanshu::platform
