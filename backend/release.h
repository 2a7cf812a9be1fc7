#pragma once
// lanshu-backend keygen / release: the release signing key pair, and placing a signed release in a
// published tree with the application information pointing at it.

#include <string>

#include "base/result.h"

namespace lanshu::backend {

struct ReleaseOptions {
  std::string keyFile;                             // the secret key (mode 0600)
  std::string version;                             // the version clients should run
  std::string archive;                             // NAME.tar.gz or NAME.tar.xz
  std::string tree;                                // a tree written by publish
  std::string baseUrl = "http://127.0.0.1:18080";  // how clients reach the tree
};

// Signs the archive, writes TREE/download/NAME and NAME.sig, then sets version= and download=
// (BASE/download/NAME) in TREE/m/appinfo.txt. The application information is written last, so a
// client never sees the new version before its files are in place. Returns the download address.
Result<std::string> PublishRelease(const ReleaseOptions& options);

}  // namespace lanshu::backend
