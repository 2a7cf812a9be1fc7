/*
 * Unpacks a release archive with libarchive into a hidden folder beside the install folder and
 * swaps it in for the old one. InstallRelease sets the order: CheckReleaseOwnsFolder compares
 * ListFolder's listing with the folder's release-files list, UnpackArchive writes the entries and
 * returns their paths, and WriteReleaseFiles stores those paths. Next, exchange swaps the two
 * folders, StartClient launches the new client and RecordInstalledVersion notes the version in a
 * file in the parent folder. The old folder is deleted only after the new client has started; if
 * the start fails, the swap is reversed.
 */
#include "release_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "base/log.h"
#include "platform/file_store.h"

#include "platform/process.h"
#include "platform/updater_handoff.h"

extern char** environ;

namespace lanshu::release {
namespace {

// A lone "/" stays as it is; "/opt/app//" becomes "/opt/app".
std::string withoutSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// "/opt/app" gives "/opt", "/app" gives "/", and a bare "app" gives ".".
std::string parentOf(const std::string& dir) {
  const std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is the name.
std::string nameOf(const std::string& dir) { return dir.substr(dir.rfind('/') + 1); }

// The entry's path made plain: no leading "./" or "/"-runs, no "." parts, no trailing '/'.
// "" for one that is absolute, has ".." parts or characters the release-files list cannot hold.
std::string plainEntryPath(const std::string& path) {
  if (path.empty() || path.front() == '/') return {};
  std::string out;
  std::size_t start = 0;
  // Parts are taken between slashes, and empty parts from slash runs or a trailing slash are
  // skipped: "./a//b/./c/" becomes "a/b/c", "./" becomes "." and "a/../b" becomes "".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
    start = end + 1;
  }
  // A line end or NUL would break the one-path-a-line list, so a name holding one is refused.
  for (const char c : out) {
    if (c == '\n' || c == '\r' || c == '\0') return {};
  }
  return out.empty() ? "." : out;
}

// A link stays inside the release when its target is relative and never goes up.
bool safeLinkTarget(const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    // Only a part that is exactly ".." is refused: "..x/y" and "a/b" pass, while "a/../b" and ".."
    // do not.
    if (target.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// This is only reached for types that are not regular files, folders or symbolic links, and it
// names the refused entry in the error.
std::string describeType(mode_t type) {
  switch (type) {
    case AE_IFCHR:
      return "a character device";
    case AE_IFBLK:
      return "a block device";
    case AE_IFIFO:
      return "a FIFO";
    case AE_IFSOCK:
      return "a socket";
    default:
      return "an entry of unknown type";
  }
}

bool exchange(const std::string& a, const std::string& b) {
  // RENAME_EXCHANGE swaps both names in one step. Any failure other than missing support returns
  // false, with errno left for the caller.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No exchange on this file system: a moment without the folder, then the new one in place.
  const std::string aside = a + ".swap";
  // First a goes aside, then b takes its name, then the old a takes b's name. If b cannot move, a
  // is renamed back.
  if (::rename(a.c_str(), aside.c_str()) != 0) return false;
  if (::rename(b.c_str(), a.c_str()) != 0) {
    ::rename(aside.c_str(), a.c_str());
    return false;
  }
  return ::rename(aside.c_str(), b.c_str()) == 0;
}

}  // namespace

Result<std::vector<std::string>> UnpackArchive(const std::string& archive, const std::string& destDir,
                                               const UnpackLimits& limits) {
  using R = Result<std::vector<std::string>>;
  // Only tar is read, either plain or compressed with gzip or xz.
  struct archive* in = archive_read_new();
  archive_read_support_filter_gzip(in);
  archive_read_support_filter_xz(in);
  archive_read_support_format_tar(in);
  struct archive* out = archive_write_disk_new();
  // Modes are set from the rules below (ARCHIVE_EXTRACT_PERM applies them without the umask); no
  // owners, no ACLs, no extended attributes, no file flags from the archive.
  archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  // result keeps only the first failure, because fail ignores later calls, so a later write error
  // cannot hide the reason unpacking stopped.
  Status result = Status::ok();
  auto fail = [&](const std::string& why) {
    if (result) result = Status::failure(EINVAL, why);
  };
  // On failure result turns false, so the entry loop never starts while the frees below still run.
  if (archive_read_open_filename(in, archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    fail(std::string("cannot open the release: ") + archive_error_string(in));
  }
  // Entries are written under the real path of the folder (no symbolic link in it, so that the
  // symbolic-link guard only ever meets links that the archive itself made).
  std::error_code ec;
  const std::string base = std::filesystem::canonical(withoutSlash(destDir), ec).string() + "/";
  if (ec) fail("cannot unpack into " + destDir + ": " + ec.message());
  std::vector<std::string> installed;
  std::int64_t entries = 0;
  std::int64_t bytes = 0;
  while (result) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      fail(std::string("the release is damaged: ") + archive_error_string(in));
      break;
    }
    const char* rawPath = archive_entry_pathname(entry);
    const std::string path = plainEntryPath(rawPath != nullptr ? rawPath : "");
    if (path.empty()) {
      fail(std::string("the release holds an unsafe path: ") + (rawPath != nullptr ? rawPath : ""));
      break;
    }
    // These entries are not counted, written or listed; the archive's own list is replaced later
    // by the one WriteReleaseFiles writes.
    if (path == "." || path == kReleaseFilesName) continue;  // the folder itself; our own list
    if (++entries > limits.maxEntries) {
      fail("the release holds more than " + std::to_string(limits.maxEntries) + " entries");
      break;
    }
    const mode_t type = archive_entry_filetype(entry);
    const mode_t perm = archive_entry_perm(entry);
    if (archive_entry_hardlink(entry) != nullptr) {
      fail("the release holds a hard link: " + path);
      break;
    }
    if (type == AE_IFREG) {
      if ((perm & (S_ISUID | S_ISGID)) != 0) {
        fail("the release holds a set-user-id or set-group-id file: " + path);
        break;
      }
      // The total is raised before the check. A negative declared size is refused as well, since
      // it would lower the total.
      bytes += archive_entry_size(entry);
      if (archive_entry_size(entry) < 0 || bytes > limits.maxBytes) {
        fail("the release unpacks to more than " + std::to_string(limits.maxBytes) + " bytes");
        break;
      }
      // Only the owner's execute bit decides the mode: 0700 becomes 0755 and 0640 becomes 0644.
      archive_entry_set_perm(entry, (perm & S_IXUSR) != 0 ? 0755 : 0644);
    } else if (type == AE_IFDIR) {
      archive_entry_set_perm(entry, 0755);
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !safeLinkTarget(target)) {
        fail("the release holds a link that leads out of it: " + path);
        break;
      }
    } else {
      fail("the release holds " + describeType(type) + ": " + path);
      break;
    }
    // Here the client only has to be a regular file; InstallRelease later also checks that it is
    // executable.
    if (path == kClientFileName && type != AE_IFREG) {
      fail(std::string("the release's ") + kClientFileName + " is not a regular file");
      break;
    }
    // Disk writing uses this absolute path under base, while path stays relative for the returned
    // list.
    archive_entry_set_pathname(entry, (base + path).c_str());
    if (archive_write_header(out, entry) != ARCHIVE_OK) {
      fail(std::string("cannot unpack ") + path + ": " + archive_error_string(out));
      break;
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rb = ARCHIVE_OK;
    std::int64_t written = 0;
    // For regular files, the running total is held to the declared size, which was already counted
    // against maxBytes.
    while ((rb = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
      written += static_cast<std::int64_t>(size);
      if (written > archive_entry_size(entry) && type == AE_IFREG) {
        fail("the release is damaged: " + path + " is longer than it says");
        break;
      }
      if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
        fail(std::string("cannot unpack ") + path + ": " + archive_error_string(out));
        break;
      }
    }
    // Reading an entry ends with ARCHIVE_EOF; any other code after a clean loop means its data
    // could not be read.
    if (result && rb != ARCHIVE_EOF) fail(std::string("the release is damaged: ") + archive_error_string(in));
    // The entry is finished even after a failure, so its write is closed before the loop stops.
    if (archive_write_finish_entry(out) != ARCHIVE_OK) fail(std::string("cannot unpack ") + path);
    installed.push_back(type == AE_IFDIR ? path + "/" : path);
  }
  // An archive that holds only "." or the list itself counts as empty.
  if (result && entries == 0) fail("the release is empty");
  archive_read_free(in);
  archive_write_free(out);
  if (!result) return R(result.error());
  // Folders the archive only implies (a/b/c without a/) are made too: list them.
  for (const std::string& p : std::vector<std::string>(installed)) {
    for (std::size_t slash = p.find('/'); slash != std::string::npos && slash + 1 < p.size();
         slash = p.find('/', slash + 1)) {
      installed.push_back(p.substr(0, slash + 1));
    }
  }
  std::sort(installed.begin(), installed.end());
  // Sorting puts duplicates next to each other, so unique drops folders that were listed both by
  // the archive and by implication.
  installed.erase(std::unique(installed.begin(), installed.end()), installed.end());
  return installed;
}

Status WriteReleaseFiles(const std::string& dir, const std::vector<std::string>& paths) {
  std::string text = std::string(kReleaseFilesHeader) + "\n";
  for (const std::string& p : paths) text += p + "\n";
  const std::string path = withoutSlash(dir) + "/" + kReleaseFilesName;
  const std::string temp = path + ".new";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Status::failure(errno, "cannot write " + temp + ": " + std::strerror(errno));
  // fchmod sets 0644 without the umask, which does apply to the mode given to open. The rename
  // then replaces any earlier list in one step.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fchmod(fd, 0644) == 0;
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Status::failure(EIO, "cannot write " + path);
  }
  return Status::ok();
}

Result<std::vector<std::string>> ListFolder(const std::string& dir) {
  using R = Result<std::vector<std::string>>;
  const std::filesystem::path root = withoutSlash(dir);
  std::error_code ec;
  std::vector<std::string> paths;
  std::filesystem::recursive_directory_iterator it(root, ec);
  if (ec) return R::failure(ec.value(), "cannot read " + root.string() + ": " + ec.message());
  for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return R::failure(ec.value(), "cannot read " + root.string() + ": " + ec.message());
    const std::string rel = it->path().lexically_relative(root).string();
    // Only the list at the top level is skipped; a file of that name deeper down is still listed.
    if (rel == kReleaseFilesName) continue;
    // is_directory follows links, so the symlink test keeps a link to a folder without the '/'
    // that marks folders.
    paths.push_back(it->is_directory(ec) && !it->is_symlink(ec) ? rel + "/" : rel);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

Status CheckReleaseOwnsFolder(const std::string& installDir) {
  const std::string dir = withoutSlash(installDir);
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder is refused here.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Status::failure(ENOTDIR, dir + " is not a folder (a link to one is not replaced either)");
  }
  const auto list = platform::ReadFileBytes(dir + "/" + kReleaseFilesName);
  if (!list) {
    return Status::failure(EPERM, dir + " holds no " + kReleaseFilesName +
                                      ": it is not a folder of its own release, and other programs may be in it");
  }
  std::set<std::string> named;
  std::size_t start = 0;
  bool first = true;
  // The first line must be exactly the header. Later empty lines are skipped, and the last line
  // needs no line end.
  while (start < list->size()) {
    std::size_t end = list->find('\n', start);
    if (end == std::string::npos) end = list->size();
    const std::string line = list->substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kReleaseFilesHeader) return Status::failure(EINVAL, dir + "/" + kReleaseFilesName + " is malformed");
      first = false;
      continue;
    }
    if (!line.empty()) named.insert(line);
  }
  // An empty file leaves first set, because no line was read.
  if (first) return Status::failure(EINVAL, dir + "/" + kReleaseFilesName + " is malformed");
  const auto present = ListFolder(dir);
  if (!present) return Status(present.error());
  // Only one direction is checked: every present path must be named, while named paths that are
  // missing are allowed.
  for (const std::string& p : *present) {
    if (named.count(p) == 0) {
      return Status::failure(EPERM, dir + " holds " + p + ", which is no file of the release: not replacing it");
    }
  }
  return Status::ok();
}

std::string HighestVersionFile(const std::string& installDir) {
  const std::string dir = withoutSlash(installDir);
  // "/opt/app/" gives "/opt/.app.lanshu-version".
  return parentOf(dir) + "/." + nameOf(dir) + ".lanshu-version";
}

std::string HighestInstalledVersion(const std::string& installDir) {
  const auto text = platform::ReadFileBytes(HighestVersionFile(installDir));
  // A file that is missing, unreadable or longer than 80 bytes counts as no recorded version.
  if (!text || text->size() > 80) return {};
  std::string version = *text;
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  return version;
}

Status RecordInstalledVersion(const std::string& installDir, const std::string& version) {
  const std::string path = HighestVersionFile(installDir);
  const std::string temp = path + ".new";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Status::failure(errno, "cannot write " + temp);
  const std::string line = version + "\n";
  // fsync before the rename makes the new content reach the disk before it replaces the old file.
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Status::failure(EIO, "cannot write " + path);
  }
  return Status::ok();
}

Status StartClient(const std::string& installDir) {
  const std::string client = withoutSlash(installDir) + "/" + kClientFileName;
  std::vector<std::string> env;
  // Only entries that start with the exact "NAME=" prefix are dropped, so variables with longer
  // names that share the start are kept.
  const std::string drop = std::string(platform::kInstallDirVariable) + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, drop.c_str(), drop.size()) != 0) env.emplace_back(*e);
  }
  const Result<int> pid = platform::SpawnDetached({client}, false, env);
  if (!pid) return Status::failure(pid.error().code, pid.error().detail);
  return Status::ok();
}

Status InstallRelease(const std::string& archive, const std::string& installDir, const std::string& version,
                      const UnpackLimits& limits) {
  const std::string install = withoutSlash(installDir);
  if (Status owned = CheckReleaseOwnsFolder(install); !owned) return owned;
  const std::string parent = parentOf(install);
  // The process id goes into the fresh folder's name, for example /opt/.app.new-1234, and
  // remove_all first clears a leftover folder of that name.
  const std::string tag = std::to_string(::getpid());
  const std::string fresh = parent + "/." + nameOf(install) + ".new-" + tag;
  std::error_code ec;
  std::filesystem::remove_all(fresh, ec);
  if (::mkdir(fresh.c_str(), 0755) != 0) {
    return Status::failure(errno, "cannot create " + fresh + ": " + std::strerror(errno));
  }
  const auto unpacked = UnpackArchive(archive, fresh, limits);
  if (!unpacked) {
    std::filesystem::remove_all(fresh, ec);
    return Status(unpacked.error());
  }
  struct stat st {};
  const std::string newClient = fresh + "/" + kClientFileName;
  // lstat refuses a link named like the client, and the owner's execute bit must be set.
  if (::lstat(newClient.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    std::filesystem::remove_all(fresh, ec);
    return Status::failure(ENOENT, std::string("the release holds no executable ") + kClientFileName);
  }
  if (Status s = WriteReleaseFiles(fresh, *unpacked); !s) {
    std::filesystem::remove_all(fresh, ec);
    return s;
  }
  ::chmod(fresh.c_str(), ::stat(install.c_str(), &st) == 0 ? (st.st_mode & 0755) : 0755);
  if (!exchange(install, fresh)) {
    // errno is saved first, because remove_all may change it.
    const int err = errno;
    std::filesystem::remove_all(fresh, ec);
    return Status::failure(err, "cannot replace " + install + ": " + std::strerror(err));
  }
  // `fresh` now holds the old install: kept until the new client runs.
  if (Status s = StartClient(install); !s) {
    exchange(install, fresh);
    std::filesystem::remove_all(fresh, ec);
    return Status::failure(s.error().code, s.error().detail + "; the old version is back in place");
  }
  // The new client now runs from install, so the old release in fresh is removed.
  std::filesystem::remove_all(fresh, ec);
  // The install is already in place at this point, so a failed record is only logged.
  if (Status s = RecordInstalledVersion(install, version); !s) {
    log::warning("updater", "installed " + version + " but could not record it: " + s.error().detail);
  }
  return Status::ok();
}

}  // namespace lanshu::release
