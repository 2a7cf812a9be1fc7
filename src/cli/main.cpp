/*
 * Dispatches the lanshu-cli command line. --version and help are answered before anything is set
 * up. Otherwise the first argument picks a Command from AllCommands, and its run gets the
 * remaining arguments and a Context. Context builds its tunnel facility on the first call to
 * facility(). It builds its client state on the first call to state(), which builds the facility
 * first.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "base/version.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "platform/program_start.h"
#include "platform/tunnel_facility.h"

namespace lanshu::cli {

// Exit code 2 marks a command line that could not be used, while failure's 1 marks a command that
// ran and failed; both print the same prefixed stderr line.
int usageError(const std::string& message) {
  std::fprintf(stderr, "lanshu-cli: %s\n", message.c_str());
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "lanshu-cli: %s\n", message.c_str());
  return 1;
}

Context::Context(platform::ProgramStart& start) : m_start(start) {}
Context::~Context() = default;

tunnel::TunnelFacility& Context::facility() {
  if (!m_facility) m_facility = platform::MakeConfiguredTunnelFacility(service().facility, folders());
  return *m_facility;
}

session::ClientState& Context::state() {
  // The state is built over facility(), so calling state() first also creates the facility.
  if (!m_state) m_state = std::make_unique<session::ClientState>(facility());
  return *m_state;
}

}  // namespace lanshu::cli

// Runs on the main thread.
int main(int argc, char** argv) {
  using namespace lanshu::cli;
  const std::vector<Command> all = AllCommands();
  if (argc > 1 && std::string(argv[1]) == "--version") {
    std::printf("lanshu-cli %s\n", lanshu::base::kVersion);
    return 0;
  }
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
    std::printf("usage: lanshu-cli COMMAND [ARGS]\n");
    for (const auto& c : all) std::printf("  lanshu-cli %s\n", c.usage.c_str());
    std::printf(
        "accelerate, run, network, status, repair and repair-network run as the user and ask the lanshu\n"
        "service (lanshud, socket $LANSHU_SOCKET or /run/lanshu/lanshud.sock), which owns the tunnel and\n"
        "the routes. dial, hangup, routes apply and repair --undo work on this machine directly, outside\n"
        "the service, for diagnosis: they need root.\n");
    // A bare lanshu-cli prints the help but exits with 2 as a usage error; an explicit --help or
    // help exits with 0.
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  // The common start-up of every command, as the window client has it.
  lanshu::platform::ProgramStart start("main");
  for (const auto& c : all) {
    if (c.name == name) {
      Context context(start);
      // argv + 2 up to argv + argc are the command's own arguments; with argc 2 the vector is
      // empty.
      return c.run(std::vector<std::string>(argv + 2, argv + argc), context);
    }
  }
  return usageError("unknown command '" + name + "' (lanshu-cli --help lists them)");
}
