#include "platform/updater_handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace lanshu::platform {
namespace {

// Writes `bytes` to a fresh file beside `path` and renames it over `path`.
Status replaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string temp = path + ".new";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Status::failure(errno, "cannot write " + temp + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return Status::failure(err, "cannot write " + temp + ": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);  // the umask may have narrowed it
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Status::failure(err, "cannot replace " + path + ": " + std::strerror(err));
  }
  return Status::ok();
}

}  // namespace

Status HandOffToUpdater(const std::string& runDir, std::string_view image, const std::string& updateIni,
                        const std::string& installDir) {
  if (image.empty()) return Status::failure(ENOENT, "this client carries no updater");
  const std::string updater = runDir + kUpdaterFileName;
  if (Status s = replaceFile(updater, image, 0755); !s) return s;
  if (Status s = replaceFile(runDir + kUpdateIniFileName, updateIni, 0644); !s) return s;

  std::vector<std::string> env;
  const std::string prefix = std::string(kInstallDirVariable) + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  }
  env.push_back(prefix + (installDir.empty() ? ExecutableDir() : installDir));
  const Result<int> pid = SpawnDetached({updater}, false, env);
  if (!pid) return Status::failure(pid.error().code, pid.error().detail);
  // The client ends right after this; the updater, in its own session, outlives it.
  log::info("updater", "started " + updater + " (pid " + std::to_string(pid.value()) + ")");
  return Status::ok();
}

}  // namespace lanshu::platform
