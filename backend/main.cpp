// lanshu-backend: the substitute service back end.
//   lanshu-backend publish SRC DST [--base-url URL] [--key-file FILE]
//   lanshu-backend serve --dir DIR [--port N] [--bind ADDR]
//   lanshu-backend keygen DIR | release --key K --version V [--channel C] [--base-url URL] ARCHIVE TREE
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_store.h"
#include "platform/paths.h"
#include "publish.h"
#include "release_commands.h"
#include "serve.h"

namespace {

// Exits with 2, the status that every parser here uses for a malformed command line; failures of
// the work itself exit with 1.
int usage() {
  std::fprintf(
      stderr,
      "usage: lanshu-backend publish SRC DST [--base-url URL] [--key-file FILE]\n"
      "       lanshu-backend serve --dir DIR [--port N] [--bind ADDR]\n"
      "       lanshu-backend keygen DIR\n"
      "       lanshu-backend release --key DIR/release.key --version V [--channel C] [--base-url URL] ARCHIVE TREE\n");
  return 2;
}

int publish(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  lanshu::backend::PublishOptions options;
  // The clients' key by default: the deployment's service.ini shipped beside this program too.
  const std::string shipped = lanshu::platform::ExecutableDir() + lanshu::platform::kServiceConfigFileName;
  // The configuration beside the executable gives the default key, and a later --key-file replaces
  // it. An empty key here is reported after the loop, once the options have been read.
  options.nodeListKey = lanshu::platform::LoadServiceConfigFile(shipped).nodeListKey;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option given as the last argument, with no value after it, fails this test, reaches the
    // '-' branch below and prints the usage.
    if (args[i] == "--base-url" && i + 1 < args.size()) {
      options.baseUrl = args[++i];
      while (!options.baseUrl.empty() && options.baseUrl.back() == '/') options.baseUrl.pop_back();
    } else if (args[i] == "--key-file" && i + 1 < args.size()) {
      // The key comes from a file, never from the command line.
      std::ifstream in(args[++i], std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      options.nodeListKey = text.str();
      // CR and LF are stripped from the end, so a key file saved with a line end gives the same
      // key as one saved without.
      while (!options.nodeListKey.empty() &&
             (options.nodeListKey.back() == '\n' || options.nodeListKey.back() == '\r')) {
        options.nodeListKey.pop_back();
      }
      // Covers both a file that could not be read and a file that held only line ends.
      if (!in || options.nodeListKey.empty()) {
        std::fprintf(stderr, "lanshu-backend: no key in %s\n", args[i].c_str());
        return 1;
      }
    } else if (!args[i].empty() && args[i][0] == '-') {
      return usage();
    } else {
      positional.push_back(args[i]);
    }
  }
  // Exactly two positionals, SRC and DST, in that order.
  if (positional.size() != 2) return usage();
  if (options.nodeListKey.empty()) {
    std::fprintf(stderr, "lanshu-backend: no node-list key: give --key-file FILE, or ship %s (nodelistkey)\n",
                 shipped.c_str());
    return 1;
  }
  // The whole tree is built and checked in memory first, so a bad source stops the command before
  // anything under DST is touched.
  auto tree = lanshu::backend::BuildTree(positional[0], options);
  if (!tree) {
    std::fprintf(stderr, "lanshu-backend: %s\n", tree.error().detail.c_str());
    return 1;
  }
  const auto written = lanshu::backend::WriteTree(*tree, positional[1]);
  if (!written) {
    std::fprintf(stderr, "lanshu-backend: %s\n", written.error().detail.c_str());
    return 1;
  }
  std::printf("published %zu files into %s\n", tree->size(), positional[1].c_str());
  return 0;
}

int serve(const std::vector<std::string>& args) {
  lanshu::backend::ServeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Every serve option takes a value, so a trailing argument (option or stray word) is a usage
    // error.
    if (i + 1 >= args.size()) return usage();
    if (args[i] == "--dir") {
      options.dir = args[++i];
    } else if (args[i] == "--port") {
      try {
        // Text that std::stoi cannot parse, or that does not fit in an int, throws and is reported
        // as a usage error; the range is checked on the next line.
        options.port = std::stoi(args[++i]);
      } catch (...) {
        return usage();
      }
      // Port 0 passes this check; the serving code then prints the port that listen reports as
      // actually bound.
      if (options.port < 0 || options.port > 65535) return usage();
    } else if (args[i] == "--bind") {
      options.bind = args[++i];
    } else {
      return usage();
    }
  }
  // --dir is the only required serve option.
  if (options.dir.empty()) return usage();
  return lanshu::backend::Serve(options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // Everything after the subcommand is passed on, so each handler sees only its own arguments.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "publish") return publish(args);
  if (command == "serve") return serve(args);
  if (command == "keygen") return lanshu::backend::KeygenCommand(args);
  if (command == "release") return lanshu::backend::ReleaseCommand(args);
  return usage();
}
