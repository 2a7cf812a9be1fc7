/*
 * Parses the keygen and release command lines and passes them to key generation and
 * PublishRelease, printing the result or the error detail. The exit status is 2 for a malformed
 * command line, 1 when the work fails and 0 on success.
 */
#include "release_commands.h"

#include <cstdio>

#include "release.h"
#include "release_signature.h"

namespace lanshu::backend {
namespace {

int releaseUsage() {
  std::fprintf(
      stderr,
      "usage: lanshu-backend keygen DIR\n"
      "       lanshu-backend release --key DIR/release.key --version V [--channel C] [--base-url URL] ARCHIVE TREE\n");
  return 2;
}

}  // namespace

int KeygenCommand(const std::vector<std::string>& args) {
  // keygen takes exactly one argument, the folder that receives the key pair.
  if (args.size() != 1) return releaseUsage();
  if (Status s = release::GenerateKeyPair(args[0]); !s) {
    std::fprintf(stderr, "lanshu-backend: %s\n", s.error().detail.c_str());
    return 1;
  }
  std::printf("wrote %s/release.key (secret, 0600) and %s/release.pub\n", args[0].c_str(), args[0].c_str());
  return 0;
}

int ReleaseCommand(const std::vector<std::string>& args) {
  ReleaseOptions options;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option as the last argument has no value; it then reaches the '-' branch and prints the
    // usage.
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--key" && hasValue) {
      options.keyFile = args[++i];
    } else if (args[i] == "--version" && hasValue) {
      options.version = args[++i];
    } else if (args[i] == "--channel" && hasValue) {
      options.channel = args[++i];
    } else if (args[i] == "--base-url" && hasValue) {
      options.baseUrl = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return releaseUsage();
    } else {
      positional.push_back(args[i]);
    }
  }
  // --key and --version are required; channel and base URL fall back to the ReleaseOptions
  // defaults. The positionals are ARCHIVE and then TREE.
  if (positional.size() != 2 || options.keyFile.empty() || options.version.empty()) return releaseUsage();
  options.archive = positional[0];
  options.tree = positional[1];
  const auto address = PublishRelease(options);
  if (!address) {
    std::fprintf(stderr, "lanshu-backend: %s\n", address.error().detail.c_str());
    return 1;
  }
  std::printf("released %s at %s\n", options.version.c_str(), address->c_str());
  return 0;
}

}  // namespace lanshu::backend
