/*
 * Hands control to an updater. The carried updater image and its update.ini are each written to a
 * ".new" file in the run folder, synced, and renamed over the final name. The updater is then
 * started in its own session, with an inherited environment in which LANSHU_INSTALL_DIR is set
 * anew. ExecutableFolder supplies the default install folder from /proc/self/exe.
 */
#include "platform/updater_handoff.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "base/log.h"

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
  // The data is synced before the rename, so the final name never points at a partly written file.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Status::failure(err, "cannot replace " + path + ": " + std::strerror(err));
  }
  return Status::ok();
}

}  // namespace

std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  // readlink does not terminate the text, so exactly n bytes are taken from the buffer.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  const std::string exe(buf.data(), static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  // The trailing slash is kept: "/opt/lanshu/lanshu" gives "/opt/lanshu/", and a path without '/'
  // gives "".
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

Status HandOffToUpdater(const std::string& runDir, std::string_view image, const std::string& updateIni,
                        const std::string& installDir) {
  if (image.empty()) return Status::failure(ENOENT, "this client carries no updater");
  const std::string updater = runDir + kUpdaterFileName;
  if (Status s = replaceFile(updater, image, 0755); !s) return s;
  // When this write fails, the updater written just before stays in place.
  if (Status s = replaceFile(runDir + kUpdateIniFileName, updateIni, 0644); !s) return s;

  std::vector<std::string> env;
  const std::string prefix = std::string(kInstallDirVariable) + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited LANSHU_INSTALL_DIR is dropped, so the value appended below is the only one the
    // updater sees.
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  }
  env.push_back(prefix + (installDir.empty() ? ExecutableFolder() : installDir));
  std::vector<char*> envp;
  // envp points into the strings of env, which must stay alive and unchanged until posix_spawn
  // returns.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and default-signal sets above only take effect with their matching flags; SETSID puts
  // the child in a new session.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = updater;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno, which is why rc is
  // reported below.
  const int rc = posix_spawn(&pid, updater.c_str(), nullptr, &attr, argv, envp.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Status::failure(rc, "cannot start " + updater + ": " + std::strerror(rc));
  // The client ends right after this; the updater, in its own session, outlives it.
  log::info("updater", "started " + updater + " (pid " + std::to_string(pid) + ")");
  return Status::ok();
}

}  // namespace lanshu::platform
