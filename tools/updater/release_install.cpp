#include "release_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/process.h"
#include "platform/updater_handoff.h"

extern char** environ;

namespace lanshu::release {
namespace {

std::string withoutSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string parentOf(const std::string& dir) {
  const std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

std::string nameOf(const std::string& dir) { return dir.substr(dir.rfind('/') + 1); }

// "a/./b" and "./a" are fine; absolute paths and ".." components are not.
bool safeEntryPath(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

bool exchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No exchange on this file system: a moment without the folder, then the new one in place.
  const std::string aside = a + ".swap";
  if (::rename(a.c_str(), aside.c_str()) != 0) return false;
  if (::rename(b.c_str(), a.c_str()) != 0) {
    ::rename(aside.c_str(), a.c_str());
    return false;
  }
  return ::rename(aside.c_str(), b.c_str()) == 0;
}

}  // namespace

bool InstallFolderWritable(const std::string& installDir) {
  const std::string dir = withoutSlash(installDir);
  return ::access(dir.c_str(), W_OK) == 0 && ::access(parentOf(dir).c_str(), W_OK) == 0;
}

Status UnpackArchive(const std::string& archive, const std::string& destDir) {
  struct archive* in = archive_read_new();
  archive_read_support_filter_gzip(in);
  archive_read_support_filter_xz(in);
  archive_read_support_format_tar(in);
  struct archive* out = archive_write_disk_new();
  archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                          ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_write_disk_set_standard_lookup(out);
  Status result = Status::ok();
  auto fail = [&](const std::string& why) {
    if (result) result = Status::failure(EINVAL, why);
  };
  if (archive_read_open_filename(in, archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    fail(std::string("cannot open the release: ") + archive_error_string(in));
  }
  // Entries are written under the real path of the folder (no symbolic link in it, so that the
  // symbolic-link guard only ever meets links that the archive itself made); absolute paths and ".."
  // inside the archive are refused before that.
  std::error_code ec;
  const std::string base = std::filesystem::canonical(withoutSlash(destDir), ec).string() + "/";
  if (ec) fail("cannot unpack into " + destDir + ": " + ec.message());
  int entries = 0;
  while (result) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      fail(std::string("the release is damaged: ") + archive_error_string(in));
      break;
    }
    std::string path = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    if (path.empty() || path == ".") continue;  // the folder itself
    if (!safeEntryPath(path)) {
      fail("the release holds an unsafe path: " + path);
      break;
    }
    archive_entry_set_pathname(entry, (base + path).c_str());
    if (const char* link = archive_entry_hardlink(entry)) {
      std::string target = link;
      while (target.rfind("./", 0) == 0) target.erase(0, 2);
      if (!safeEntryPath(target)) {
        fail("the release holds an unsafe link: " + path);
        break;
      }
      archive_entry_set_hardlink(entry, (base + target).c_str());
    }
    if (archive_write_header(out, entry) != ARCHIVE_OK) {
      fail(std::string("cannot unpack ") + path + ": " + archive_error_string(out));
      break;
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rb = ARCHIVE_OK;
    while ((rb = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
        fail(std::string("cannot unpack ") + path + ": " + archive_error_string(out));
        break;
      }
    }
    if (result && rb != ARCHIVE_EOF) fail(std::string("the release is damaged: ") + archive_error_string(in));
    if (archive_write_finish_entry(out) != ARCHIVE_OK) fail(std::string("cannot unpack ") + path);
    ++entries;
  }
  if (result && entries == 0) fail("the release is empty");
  archive_read_free(in);
  archive_write_free(out);
  return result;
}

Status StartClient(const std::string& installDir) {
  const std::string client = withoutSlash(installDir) + "/" + kClientFileName;
  std::vector<std::string> env;
  const std::string drop = std::string(platform::kInstallDirVariable) + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, drop.c_str(), drop.size()) != 0) env.emplace_back(*e);
  }
  const Result<int> pid = platform::SpawnDetached({client}, false, env);
  if (!pid) return Status::failure(pid.error().code, pid.error().detail);
  return Status::ok();
}

Status InstallRelease(const std::string& archive, const std::string& installDir) {
  const std::string install = withoutSlash(installDir);
  const std::string parent = parentOf(install);
  const std::string tag = std::to_string(::getpid());
  const std::string fresh = parent + "/." + nameOf(install) + ".new-" + tag;
  std::error_code ec;
  std::filesystem::remove_all(fresh, ec);
  if (::mkdir(fresh.c_str(), 0755) != 0) {
    return Status::failure(errno, "cannot create " + fresh + ": " + std::strerror(errno));
  }
  if (Status s = UnpackArchive(archive, fresh); !s) {
    std::filesystem::remove_all(fresh, ec);
    return s;
  }
  struct stat st {};
  const std::string newClient = fresh + "/" + kClientFileName;
  if (::stat(newClient.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    std::filesystem::remove_all(fresh, ec);
    return Status::failure(ENOENT, std::string("the release holds no executable ") + kClientFileName);
  }
  ::chmod(fresh.c_str(), ::stat(install.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755);
  if (!exchange(install, fresh)) {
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
  std::filesystem::remove_all(fresh, ec);
  return Status::ok();
}

}  // namespace lanshu::release
