// The fallback temporary folder: taken when the private temporary folder is refused (another user
// owns it, it is a link, ...). One per user, found again by later starts and held while a program
// runs; fallback folders that no running program holds are removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "platform/paths.h"

namespace lanshu::platform {
namespace {

constexpr const char* kHoldFile = ".in-use";

std::string withSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string namePrefix() { return "lanshu-" + std::to_string(::geteuid()) + "-"; }

// Fallback folders of this user under parent: real folders (not links) named lanshu-<uid>-XXXXXX,
// owned by us and closed to others. Sorted, so that every start picks the same one.
std::vector<std::string> ourFallbacks(const std::string& parent) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) return found;
  const std::string prefix = namePrefix();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) continue;
    found.push_back(parent + name + "/");
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

// Holds `folder` for the rest of the process: a shared lock on its hold file, which a cleaner
// must get exclusively before it removes the folder. The descriptor stays open on purpose.
bool hold(const std::string& folder) {
  const int fd = ::open((folder + kHoldFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  static std::mutex heldMutex;
  static std::vector<int> held;  // kept open until the process ends
  std::lock_guard lock(heldMutex);
  held.push_back(fd);
  return true;
}

// Removes `folder` when no running program holds it.
void removeWhenUnheld(const std::string& folder) {
  const int fd = ::open((folder + kHoldFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);  // links inside are removed, never followed
    if (ec) {
      log::warning("paths", "cannot remove the old temporary folder " + folder + ": " + ec.message());
    } else {
      log::info("paths", "removed the old temporary folder " + folder);
    }
  }
  ::close(fd);
}

}  // namespace

Result<std::string> TakeFallbackTempFolder(const std::string& parentDir) {
  const std::string parent = withSlash(parentDir);
  std::string taken;
  for (const std::string& candidate : ourFallbacks(parent)) {
    if (hold(candidate)) {
      taken = candidate;
      break;
    }
  }
  if (taken.empty()) {
    std::string pattern = parent + namePrefix() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      return Result<std::string>::failure(errno, "cannot create a temporary folder in " + parent);
    }
    taken = pattern + "/";
    if (!hold(taken)) return Result<std::string>::failure(EIO, "cannot hold " + taken);
  }
  for (const std::string& other : ourFallbacks(parent)) {
    if (other != taken) removeWhenUnheld(other);
  }
  return taken;
}

void RemoveUnusedFallbackTempFolders(const std::string& parentDir) {
  for (const std::string& folder : ourFallbacks(withSlash(parentDir))) removeWhenUnheld(folder);
}

}  // namespace lanshu::platform
