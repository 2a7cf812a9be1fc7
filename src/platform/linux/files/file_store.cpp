/*
 * Reads whole files and replaces files atomically, then builds the settings store and the service
 * configuration on these two operations. ReplaceFileAtomically writes a temporary file beside the
 * target, flushes it, renames it over the target and flushes the folder, so a reader sees either
 * the old content or the new. A missing file is no error for either caller: settings read as
 * empty, and a configuration file falls back to its base. LoadServiceConfig parses the shipped
 * file first and parses the user's own file onto that result.
 */
#include "platform/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "platform/paths.h"

namespace lanshu::platform {
namespace {

// "a/b" gives "a", "/x" gives "/", and "x", without a slash, gives ".".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Status errnoStatus(int err, const std::string& what) { return Status::failure(err, what + ": " + std::strerror(err)); }

// Loops over partial writes and retries on EINTR; any other error returns false with errno still
// set for the caller.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<std::string> ReadFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return Result<std::string>::failure(err, "cannot open " + path + ": " + std::strerror(err));
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read of 0 bytes is end of file; the loop appends 64 KiB chunks until then.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Result<std::string>::failure(err, "cannot read " + path + ": " + std::strerror(err));
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Status ReplaceFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
  const std::string folder = folderOf(path);
  if (Status made = MakeFolders(folder); !made) return made;

  // The temporary file sits in the target's folder so that rename stays within one filesystem,
  // where it replaces the target in one step.
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errnoStatus(errno, "cannot create a temporary file beside " + path);

  // errno is saved first because close and unlink may change it; the temporary file is removed on
  // every failure.
  auto fail = [&](const std::string& what) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return errnoStatus(err, what);
  };
  // The requested mode is applied explicitly before any bytes are written.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail("cannot set the mode of " + temp);
  if (!writeAll(fd, bytes)) return fail("cannot write " + temp);
  if (::fsync(fd) != 0) return fail("cannot flush " + temp);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return errnoStatus(err, "cannot close " + temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return errnoStatus(err, "cannot replace " + path);
  }
  // The rename itself reaches the disk with the folder's entry.
  if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return Status::ok();
}

// Runs on the UI thread (settings are read and written there).
bool FileSettingsStore::read(std::string& bytes) {
  Result<std::string> r = ReadFileBytes(m_path);
  if (r) {
    bytes = std::move(r).value();
    return true;
  }
  bytes.clear();
  // A missing settings file counts as success with empty bytes; other read errors are logged and
  // return false.
  if (r.error().code == ENOENT) return true;
  log::warning("settings", r.error().detail);
  return false;
}

bool FileSettingsStore::replace(const std::string& bytes) {
  const Status s = ReplaceFileAtomically(m_path, bytes, 0600);
  if (!s) log::error("settings", s.error().detail);
  return s.isOk();
}

config::ServiceConfig LoadServiceConfigFile(const std::string& path, config::ServiceConfig base) {
  Result<std::string> r = ReadFileBytes(path);
  if (!r) {
    if (r.error().code != ENOENT) log::warning("config", r.error().detail + "; its service settings are not used");
    return base;
  }
  struct stat st {};
  // Under /etc/ only bits for other users count, so a file of mode 0640 passes there; elsewhere
  // that same mode is warned about.
  const mode_t othersMay = path.rfind("/etc/", 0) == 0 ? 007 : 077;  // the system's is the group's too
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & othersMay) != 0) {
    log::warning("config", path + " may carry the service's secrets and other users can read it; chmod 600 it");
  }
  return config::ParseServiceConfig(*r, std::move(base));
}

config::ServiceConfig LoadServiceConfig(const std::string& programDir, const std::string& configDir,
                                        const std::string& systemFile) {
  // The file shipped beside the programs (a build tree, the portable archive), else the system's.
  const std::string beside = programDir + kServiceConfigFileName;
  // The file beside the programs takes precedence when it exists; otherwise the system file is
  // used.
  const std::string shipped = ::access(beside.c_str(), F_OK) == 0 ? beside : systemFile;
  const std::string own = configDir + kServiceConfigFileName;
  // The shipped file is parsed onto the given defaults, and the user's own file is parsed onto
  // that result.
  config::ServiceConfig c = LoadServiceConfigFile(own, LoadServiceConfigFile(shipped));
  // Without these the node lists cannot be read or the game's tunnel cannot log in; say where
  // they were looked for, once, at start-up, rather than fail later with nothing to go on.
  const auto missing = [&](const std::string& value, const char* key, const char* what) {
    if (value.empty())
      log::error("config", std::string("no ") + key + " in " + shipped + " or " + own + ": " + what);
  };
  missing(c.nodeListKey, "nodelistkey", "the node lists cannot be read");
  missing(c.gameDialPassword, "gamedialpassword", "the game's tunnel cannot log in");
  return c;
}

}  // namespace lanshu::platform
