#pragma once
// The file side of `serve`: a request path -> the bytes of a plain file under the served folder.
// Folders are walked from a handle of the served folder and no symbolic link is ever followed,
// so that nothing outside the folder can be reached whatever links it holds.

#include <optional>
#include <string>

namespace lanshu::backend {

struct ServedFile {
  std::string bytes;
  std::string contentType;
};

// rootFd: the served folder, opened O_DIRECTORY. Nothing for a missing file, a link, a "." or
// ".." part, a folder without index.html, or a file over the client's body bound.
std::optional<ServedFile> ReadServedFile(int rootFd, const std::string& requestPath);

}  // namespace lanshu::backend
