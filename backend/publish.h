#pragma once
// lanshu-backend publish: human-editable UTF-8 sources -> the static tree that the client reads.

#include <map>
#include <string>

#include "base/result.h"

namespace lanshu::backend {

struct PublishOptions {
  std::string baseUrl = "http://127.0.0.1:18080";  // how clients reach the tree (catalogue URLs)
  std::string nodeListKey;                         // RC4 key of the node lists (secret)
};

// Published path (relative, '/'-separated) -> bytes.
using Tree = std::map<std::string, std::string>;

// Reads and checks every source under srcDir; the first malformed one gives an error whose
// detail names the file and line ("games.txt:4: ...").
Result<Tree> BuildTree(const std::string& srcDir, const PublishOptions& options);

// Writes the tree under dstDir (created when missing; files of the same names are replaced).
Status WriteTree(const Tree& tree, const std::string& dstDir);

}  // namespace lanshu::backend
