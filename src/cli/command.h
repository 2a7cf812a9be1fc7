#pragma once
// lanshu-cli subcommands. Each area adds a file src/cli/<area>_commands.cpp that registers its
// commands with a static CommandRegistration; main() dispatches on the first argument.
// Conventions: results on stdout (UTF-8), errors as one clear line on stderr and a non-zero exit.

#include <functional>
#include <string>
#include <vector>

namespace lanshu::cli {

struct Command {
  std::string name;   // first word: "paths", "settings", "probe", ...
  std::string usage;  // one line: "settings get SECTION KEY [DEFAULT]"
  std::function<int(const std::vector<std::string>& args)> run;  // args after the name
};

std::vector<Command>& commands();

struct CommandRegistration {
  explicit CommandRegistration(Command c) { commands().push_back(std::move(c)); }
};

// Prints "lanshu-cli: <message>" on stderr and returns 2 (usage) or 1 (failure).
int usageError(const std::string& message);
int failure(const std::string& message);

}  // namespace lanshu::cli
