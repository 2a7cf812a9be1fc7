/*
 * Stores named blobs as files in one folder: read returns a whole file's bytes, write replaces a
 * file through a temporary and a rename, and remove unlinks it. The constructor ends the folder
 * with a slash so that pathOf can append the name directly.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "platform/routes.h"

namespace lanshu::platform {

FolderRouteStore::FolderRouteStore(std::string folder) : m_folder(std::move(folder)) {
  if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

std::string FolderRouteStore::pathOf(const std::string& name) const { return m_folder + name; }

std::optional<std::string> FolderRouteStore::read(const std::string& name) {
  // O_NOFOLLOW makes a symbolic link under the name fail to open, and it then reads as absent,
  // like a missing file.
  const int fd = open(pathOf(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  while (true) {
    // Reads to end of file in 64 KiB chunks; a read error other than EINTR discards what was read.
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

bool FolderRouteStore::write(const std::string& name, const std::string& bytes) {
  // Written beside the target and renamed over it: a reader never sees half a list, and a link
  // planted under the target's name is replaced, never followed.
  const std::string path = pathOf(name);
  std::string temporary = path + ".XXXXXX";
  // mkostemp replaces XXXXXX with a unique suffix and creates the file exclusively, so two writers
  // never share a temporary.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    log::warning("routes", "cannot create a file in " + m_folder + ": " + std::strerror(errno));
    return false;
  }
  fchmod(fd, 0600);
  std::size_t written = 0;
  bool ok = true;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // A failed close can mean lost data, so it also blocks the rename.
  if (close(fd) != 0) ok = false;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    log::warning("routes", "cannot write " + path + ": " + std::strerror(errno));
    // On any failure the temporary is removed and the target keeps its earlier content.
    unlink(temporary.c_str());
  }
  return ok;
}

// A missing file or a failed unlink is not reported.
void FolderRouteStore::remove(const std::string& name) { unlink(pathOf(name).c_str()); }

}  // namespace lanshu::platform
