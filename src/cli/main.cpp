#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/service_config.h"
#include "config/settings.h"
#include "base/log.h"
#include "cli/command.h"
#include "platform/file_store.h"
#include "platform/linux/demo_tunnel_facility.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/secret_leftovers.h"
#include "platform/tunnel_facility.h"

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

Context::Context(config::ServiceConfig service) : m_service(std::move(service)) {}
Context::~Context() = default;

tunnel::TunnelFacility& Context::facility() {
  if (!m_facility) m_facility = platform::MakeConfiguredTunnelFacility(m_service.facility);
  return *m_facility;
}

session::ClientState& Context::state() {
  if (!m_state) m_state = std::make_unique<session::ClientState>(facility());
  return *m_state;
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
  // Common start-up of every command: the folders, the log file, the service configuration and
  // the settings file, as the window client has them.
  lanshu::log::setThreadName("main");
  const lanshu::platform::Paths& p = lanshu::platform::paths();
  lanshu::platform::InstallLogFile(p.stateDir);
  lanshu::platform::RemoveLeftoverSecretFiles();  // what a killed dial of an earlier run could not remove
  lanshu::platform::FileSettingsStore store(p.configDir + "qmsoft.ini");
  lanshu::config::setSettingsStore(&store);
  int rc = -1;
  {
    Context context(lanshu::platform::LoadServiceConfigFile(p.configDir + "service.ini"));
    for (const auto& c : all) {
      if (c.name == name) {
        rc = c.run(std::vector<std::string>(argv + 2, argv + argc), context);
        break;
      }
    }
  }
  lanshu::config::setSettingsStore(nullptr);
  if (rc >= 0) return rc;
  return usageError("unknown command '" + name + "' (lanshu-cli --help lists them)");
}
