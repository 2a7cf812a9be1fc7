#pragma once
// lanshu-backend keygen / release: the release signing key pair, and placing a signed release in a
// published tree with the application information pointing at it.

#include <string>

#include "base/result.h"

namespace lanshu::backend {

struct ReleaseOptions {
  std::string keyFile;                             // the secret key (mode 0600)
  std::string version;                             // the version clients should run: v3.1
  std::string channel = "stable";                  // the channel of the builds that may take it
  std::string archive;                             // NAME.tar.gz or NAME.tar.xz
  std::string tree;                                // a tree written by publish
  std::string baseUrl = "http://127.0.0.1:18080";  // how clients reach the tree
};

// Writes the release manifest of the archive NAME.tar.gz / NAME.tar.xz (product, channel, version,
// archive name, size, SHA-256) and signs it; places TREE/download/NAME.tar.gz, NAME.manifest and
// NAME.manifest.sig, then sets version= and download= (BASE/download/NAME.manifest) in
// TREE/m/appinfo.txt. The application information is written last, so a client never sees the new
// version before its files are in place. Returns the download address (the manifest's).
Result<std::string> PublishRelease(const ReleaseOptions& options);

}  // namespace lanshu::backend
