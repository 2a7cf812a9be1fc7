/*
 * Hands an update to a separate updater program. HandOffToUpdater refuses installs that the
 * package manager owns, then writes the updater image and its settings into a new private folder
 * under the temporary folder. It starts the updater detached, with the install folder in its
 * environment. withoutSlash, writeNewFile and systemTempFolder prepare the paths and files, and
 * removeOldHandOffFiles clears what earlier clients left in the run folder.
 */
#include "platform/updater_handoff.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/log.h"
#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace lanshu::platform {
namespace {

std::string withoutSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

Status writeNewFile(const std::string& path, std::string_view bytes, mode_t mode) {
  // With O_EXCL and O_NOFOLLOW, an existing file or link at the path makes the open fail instead
  // of being written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return Status::failure(errno, "cannot write " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A short write resumes where it stopped; a write of zero or an error ends in failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      return Status::failure(err, "cannot write " + path + ": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);  // the umask may have narrowed it
  // fsync puts the bytes on disk before the updater is started.
  if (::fsync(fd) != 0 || ::close(fd) != 0) return Status::failure(errno, "cannot write " + path);
  return Status::ok();
}

std::string systemTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  struct stat st {};
  // TMPDIR is used only when it is an absolute path to an existing folder.
  if (tmp != nullptr && tmp[0] == '/' && ::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) return tmp;
  return "/tmp";
}

// Earlier clients wrote the updater and update.ini into the run folder; only those exact regular
// files go.
void removeOldHandOffFiles(const std::string& runDir) {
  if (runDir.empty()) return;
  for (const char* name : {kUpdaterFileName, kUpdateIniFileName}) {
    const std::string path = withoutSlash(runDir) + "/" + name;
    struct stat st {};
    // lstat does not follow links, so only a regular file owned by this user is removed.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) ::unlink(path.c_str());
  }
}

}  // namespace

bool InstalledByPackageManager(const std::string& installDir) {
  const std::string dir = withoutSlash(installDir);
  std::error_code ec;
  const std::string real = std::filesystem::weakly_canonical(dir, ec).string();
  // The folder counts as the package manager's when either the given path or its resolved form
  // starts with /usr/.
  if (real.rfind("/usr/", 0) == 0 || dir.rfind("/usr/", 0) == 0) return true;
  if (::access((dir + "/" + kPackagedMarkerName).c_str(), F_OK) == 0) return true;
  const std::size_t slash = dir.rfind('/');
  // "/opt/app" gives "/opt", "/app" gives "/", and "app" gives ".".
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  // A folder or parent that this user cannot write to also counts as the package manager's.
  return ::access(dir.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0;
}

Status HandOffToUpdater(const std::string& runDir, std::string_view image, const std::string& updateIni,
                        const std::string& installDir, const std::string& tempParent) {
  if (image.empty()) return Status::failure(ENOENT, "this client carries no updater");
  const std::string install = installDir.empty() ? ExecutableDir() : installDir;
  if (InstalledByPackageManager(install)) {
    return Status::failure(EPERM, install + " belongs to the system's package manager: update through it");
  }
  removeOldHandOffFiles(runDir);
  std::string pattern =
      withoutSlash(tempParent.empty() ? systemTempFolder() : tempParent) + "/" + kHandOffFolderPrefix + "XXXXXX";
  // mkdtemp replaces the six X's and creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Status::failure(errno,
                           "cannot create a private folder for the updater: " + std::string(std::strerror(errno)));
  }
  const std::string folder = pattern + "/";
  const std::string updater = folder + kUpdaterFileName;
  Status written = writeNewFile(updater, image, 0700);
  // The settings are written only after the updater is. Any failure removes the whole folder.
  if (written) written = writeNewFile(folder + kUpdateIniFileName, updateIni, 0600);
  if (!written) {
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return written;
  }

  std::vector<std::string> env;
  const std::string prefix = std::string(kInstallDirVariable) + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    // Any inherited install-folder variable is dropped, so the one appended below is the only one.
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  }
  env.push_back(prefix + install);
  // There is no PATH search: the updater is started by its full path.
  const Result<int> pid = SpawnDetached({updater}, false, env);
  if (!pid) {
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return Status::failure(pid.error().code, pid.error().detail);
  }
  // The client ends right after this; the updater, in its own session, outlives it and removes
  // its folder when it ends.
  log::info("updater", "started " + updater + " (pid " + std::to_string(pid.value()) + ")");
  return Status::ok();
}

}  // namespace lanshu::platform
