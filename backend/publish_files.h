#pragma once
// File access of `publish` that stays inside its two trees, whatever symbolic links say: sources
// are read only when they resolve inside the source folder, and the published tree is written
// through folder handles that never follow a link.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace lanshu::backend {

// The bytes of `path`, which must lie inside `root` once every link is resolved.
Result<std::string> ReadFileInside(const std::filesystem::path& root, const std::filesystem::path& path);

// Writes `bytes` to dstDir/relative ('/'-separated, no "." or ".." parts). Missing folders are
// made; a link where a folder or the file should be is refused (a file's old link is replaced by
// the new file, never written through). The file is replaced whole.
Status WriteFileInside(const std::string& dstDir, const std::string& relative, const std::string& bytes);

}  // namespace lanshu::backend
