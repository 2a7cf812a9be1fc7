#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/service_config.h"
#include "app/settings.h"
#include "base/log.h"
#include "cli/command.h"
#include "platform/file_store.h"
#include "platform/log_file.h"
#include "platform/paths.h"

namespace lanshu::cli {

std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "lanshu-cli: %s\n", message.c_str());
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "lanshu-cli: %s\n", message.c_str());
  return 1;
}

// Common start-up of every command: the folders, the log file, the service configuration and
// the settings file, as the window client has them.
void startUp() {
  using namespace lanshu;
  log::setThreadName("main");
  const platform::Paths& p = platform::paths();
  platform::InstallLogFile(p.stateDir);
  app::setServiceConfig(platform::LoadServiceConfigFile(p.configDir + "service.ini"));
  static platform::FileSettingsStore store(p.configDir + "qmsoft.ini");
  app::setSettingsStore(&store);
}

}  // namespace lanshu::cli

// Runs on the main thread.
int main(int argc, char** argv) {
  using namespace lanshu::cli;
  auto& all = commands();
  std::sort(all.begin(), all.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
    std::printf("usage: lanshu-cli COMMAND [ARGS]\n");
    for (const auto& c : all) std::printf("  lanshu-cli %s\n", c.usage.c_str());
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  startUp();
  for (const auto& c : all) {
    if (c.name == name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  return usageError("unknown command '" + name + "' (lanshu-cli --help lists them)");
}
