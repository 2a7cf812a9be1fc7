/*
 * Maps a request path to the bytes and content type of one regular file under the served folder.
 * The path is split on '/', and any "." or ".." part or NUL byte rejects it. Each folder is then
 * opened with openat from a duplicate of the root handle, never following a link. An empty path or
 * a folder falls back to its index.html. The whole file is read into memory only if it fits the
 * HTTP body bound.
 */
#include "serve_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/http_transport.h"

namespace lanshu::backend {
namespace {

// The type comes from the text after the last dot, so "a.tar.gz" gives "gz". A name without a dot
// gives an empty extension and the octet-stream default.
std::string contentTypeOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (ext == "txt") return "text/plain";
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "bmp") return "image/bmp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "gif") return "image/gif";
  return "application/octet-stream";
}

// Opens `name` in `dir` without following a link; -1 when it is missing or a link.
int openPart(int dir, const std::string& name, int flags) {
  return ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}

// Takes ownership of fd; -1 stays -1.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

std::optional<ServedFile> ReadServedFile(int rootFd, const std::string& requestPath) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < requestPath.size()) {
    std::size_t end = requestPath.find('/', start);
    if (end == std::string::npos) end = requestPath.size();
    const std::string name = requestPath.substr(start, end - start);
    if (name == "." || name == ".." || name.find('\0') != std::string::npos) return std::nullopt;
    // Empty parts from leading, trailing or doubled slashes are skipped, so "/a//b" gives {a, b}.
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  // The root is duplicated so that Fd closing its handle never closes the caller's rootFd. A
  // failed dup gives -1, which the check below catches.
  Fd dir(::dup(rootFd));
  // Every name but the last must be a folder.
  for (std::size_t i = 0; i + 1 < names.size() && dir.get() >= 0; ++i) {
    dir.reset(openPart(dir.get(), names[i], O_RDONLY | O_DIRECTORY));
  }
  if (dir.get() < 0) return std::nullopt;
  std::string name = names.empty() ? std::string("index.html") : names.back();
  Fd file(openPart(dir.get(), name, O_RDONLY | O_NONBLOCK));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) {  // a folder: its index page, if it has one
    name = "index.html";
    // `file` is the folder here, so index.html is opened inside it.
    file.reset(openPart(file.get(), name, O_RDONLY | O_NONBLOCK));
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > platform::kMaxHttpBodyBytes) return std::nullopt;
  ServedFile served;
  served.contentType = contentTypeOf(name);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    served.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return served;
}

}  // namespace lanshu::backend
