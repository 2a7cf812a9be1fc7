/*
 * Gives publish file access limited to two folders. ReadFileInside resolves both the root and the
 * path fully and reads only when the result lies under the root. WriteFileInside walks the
 * destination one part at a time through folder descriptors opened without following links,
 * creating missing folders. It then writes a new temporary file beside the target and renames it
 * over the name. Fd owns each descriptor, so every early return closes what was opened.
 */
#include "publish_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace lanshu::backend {
namespace fs = std::filesystem;
namespace {

// Owns one descriptor and closes it on destruction. Copying is deleted so a descriptor is never
// closed twice. Move assignment swaps, so the previous descriptor is closed when the moved-from Fd
// is destroyed.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Keeps empty parts so the caller can refuse them: "a//b" gives {"a", "", "b"}, "a/" gives {"a",
// ""}, and "" gives {""}. The <= in the loop is what yields the final empty part.
std::vector<std::string> parts(const std::string& relative) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    out.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

Result<std::string> ReadFileInside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  // canonical needs the path to exist and resolves every link, so the comparison below is between
  // real locations.
  const fs::path realRoot = fs::canonical(root, ec);
  if (ec) return Result<std::string>::failure(ENOENT, "the source folder cannot be read");
  const fs::path real = fs::canonical(path, ec);
  if (ec) return Result<std::string>::failure(ENOENT, "cannot be read");
  const fs::path inside = real.lexically_relative(realRoot);
  // An empty result means no relative path exists at all. A first part of ".." means the file
  // resolves outside the root, for example "../etc/x".
  if (inside.empty() || *inside.begin() == "..") {
    return Result<std::string>::failure(EPERM, "a link that leads out of the source folder; refused");
  }
  std::ifstream in(real, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // The file is read before this test; the test refuses folders and other non-regular files even
  // when they lie inside the root.
  if (!in || !fs::is_regular_file(real)) return Result<std::string>::failure(EIO, "cannot be read");
  return out.str();
}

Status WriteFileInside(const std::string& dstDir, const std::string& relative, const std::string& bytes) {
  std::error_code ec;
  // A failure here is not reported itself; the open on the next line fails and reports it.
  fs::create_directories(dstDir, ec);
  Fd dir(::open(dstDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Status::failure(errno, dstDir + ": " + std::strerror(errno));
  const std::vector<std::string> names = parts(relative);
  std::string shown = dstDir;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    shown += "/" + name;
    // Every part is checked as the walk reaches it, so a bad part stops the walk before any folder
    // is made for it.
    if (name.empty() || name == "." || name == "..") return Status::failure(EINVAL, shown + ": not a plain path");
    // The last part is the file name; it is neither created as a folder nor opened as one.
    if (i + 1 == names.size()) break;
    // EEXIST is accepted whether the name is a folder or something else; the openat below then
    // refuses anything that is not a real folder.
    if (::mkdirat(dir.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
      return Status::failure(errno, shown + ": " + std::strerror(errno));
    }
    // With O_NOFOLLOW and O_DIRECTORY, a link or a plain file at this name makes the open fail.
    Fd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      return Status::failure(errno, shown + ": a symbolic link or no folder; the tree is not written through it");
    }
    dir = std::move(next);
  }
  // A fresh file renamed over the name: a link there is replaced, never followed.
  const std::string& name = names.back();
  const std::string temporary = "." + name + ".publishing";
  ::unlinkat(dir.get(), temporary.c_str(), 0);
  // O_EXCL and O_NOFOLLOW mean the file written is always newly created, never an existing file or
  // a link's target.
  Fd file(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return Status::failure(errno, shown + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. A zero or failed write removes the temporary so no partial
    // file stays behind.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::unlinkat(dir.get(), temporary.c_str(), 0);
      return Status::failure(EIO, shown + ": cannot be written");
    }
    done += static_cast<std::size_t>(n);
  }
  // Both names are in the same folder, so the rename replaces the target in one step: readers see
  // either the old file or the new one.
  if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    const int e = errno;
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return Status::failure(e, shown + ": " + std::strerror(e));
  }
  return Status::ok();
}

}  // namespace lanshu::backend
