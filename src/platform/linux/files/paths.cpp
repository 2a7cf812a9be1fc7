/*
 * Works out the per-user folder layout from the XDG variables, the home folder and the
 * executable's location, and creates or checks folders on disk. ComputePaths fills Paths from
 * xdgBase, computeTempDir and ExecutableDir. MakeFolders creates every component of a path.
 * PreparePrivateFolder creates one folder and insists that it is a real folder owned by the
 * effective user with no group or other access. PrepareTempFolder uses that check and otherwise
 * turns to TakeFallbackTempFolder.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"

namespace lanshu::platform {
namespace {

// An unset variable and an empty one both give an empty string.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string withSlash(std::string dir) {
  // An empty folder becomes "/".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Order: HOME, then the password entry of the effective user, then "/".
std::string homeDir() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are ignored, as
// the base-directory rules say), else the default under the home folder.
std::string xdgBase(const char* variable, const char* homeRelative) {
  const std::string value = env(variable);
  if (!value.empty() && value.front() == '/') return withSlash(value);
  // Example: XDG_CONFIG_HOME unset and HOME "/h" give "/h/.config/".
  return withSlash(homeDir()) + homeRelative;
}

std::string errnoText(int err) { return std::strerror(err); }

}  // namespace

std::string ExecutableDir() {
  std::vector<char> buf(4096);
  // readlink does not add a terminator, so n is the length. One byte is kept spare, so at most
  // 4095 bytes are read.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string exe(buf.data(), static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  // The result keeps its trailing slash, e.g. "/opt/x/bin/prog" gives "/opt/x/bin/". It is empty
  // when no slash is found.
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

namespace {

std::string computeTempDir() {
  const std::string runtime = env("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/') return withSlash(runtime) + "lanshu/";
  // The effective uid keeps users apart when there is no runtime folder, e.g. euid 1000 gives
  // "/tmp/lanshu-1000/".
  return "/tmp/lanshu-" + std::to_string(::geteuid()) + "/";
}

}  // namespace

Paths ComputePaths() {
  Paths p;
  p.configDir = xdgBase("XDG_CONFIG_HOME", ".config/") + "lanshu/";
  p.stateDir = xdgBase("XDG_STATE_HOME", ".local/state/") + "lanshu/";
  p.tempDir = computeTempDir();
  const std::string exeDir = ExecutableDir();
  p.programDir = exeDir;
  // The executable's folder is the run folder only when access() reports it writable; otherwise
  // the XDG data folder is used.
  p.runDir = (!exeDir.empty() && ::access(exeDir.c_str(), W_OK) == 0)
                 ? exeDir
                 : xdgBase("XDG_DATA_HOME", ".local/share/") + "lanshu/";
  return p;
}

Status MakeFolders(const std::string& dir) {
  std::string path;
  std::size_t pos = 0;
  while (pos < dir.size()) {
    // The search starts after pos, so each prefix ends just before the next slash. "/a/b" tries
    // "/a", then "/a/b". A trailing slash makes one last try on the whole text, which simply finds
    // it existing.
    const std::size_t next = dir.find('/', pos + 1);
    path = dir.substr(0, next == std::string::npos ? dir.size() : next);
    pos = next == std::string::npos ? dir.size() : next;
    if (path.empty() || path == "/") continue;
    // EEXIST is accepted even when the existing entry is a file; the stat below catches that for
    // the final path.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return Status::failure(errno, "cannot create " + path + ": " + errnoText(errno));
    }
  }
  struct stat st {};
  // stat follows links, so a link to a folder passes here.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Status::failure(ENOTDIR, dir + " is not a folder");
  }
  return Status::ok();
}

Status PreparePrivateFolder(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Status::failure(errno, "cannot create " + path + ": " + errnoText(errno));
  }
  struct stat st {};
  // lstat rather than stat, so a symbolic link is refused instead of followed.
  if (::lstat(path.c_str(), &st) != 0) return Status::failure(errno, "cannot inspect " + path);
  if (S_ISLNK(st.st_mode)) return Status::failure(ELOOP, path + " is a symbolic link; refused");
  if (!S_ISDIR(st.st_mode)) return Status::failure(ENOTDIR, path + " is not a folder; refused");
  if (st.st_uid != ::geteuid()) {
    return Status::failure(EPERM, path + " belongs to user " + std::to_string(st.st_uid) + "; refused");
  }
  // Group or other permission bits are removed rather than refused; refusal comes only when chmod
  // fails.
  if ((st.st_mode & 077) != 0) {
    if (::chmod(path.c_str(), 0700) != 0) {
      return Status::failure(errno, path + " is open to other users and cannot be closed; refused");
    }
    log::warning("paths", path + " was open to other users; its mode is now 0700");
  }
  return Status::ok();
}

Result<std::string> PrepareTempFolder(const std::string& tempDir, const std::string& fallbackParent) {
  const Status prepared = PreparePrivateFolder(tempDir);
  // On success the folder is returned with a trailing slash.
  if (prepared) return withSlash(tempDir);
  log::error("paths", "temporary folder: " + prepared.error().detail);
  // Never fall back to a folder that others can reach: one that nobody else can own.
  Result<std::string> fallback = TakeFallbackTempFolder(fallbackParent);
  if (!fallback) {
    log::error("paths", fallback.error().detail);
    return fallback;
  }
  log::warning("paths", "using the temporary folder " + fallback.value());
  return fallback;
}

}  // namespace lanshu::platform
