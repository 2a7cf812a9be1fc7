#pragma once
// The command lines of lanshu-backend keygen and release.

#include <string>
#include <vector>

namespace lanshu::backend {

// keygen DIR
int KeygenCommand(const std::vector<std::string>& args);
// release --key DIR/release.key --version V [--channel C] [--base-url URL] ARCHIVE TREE
int ReleaseCommand(const std::vector<std::string>& args);

}  // namespace lanshu::backend
