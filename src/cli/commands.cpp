#include "cli/commands.h"

#include <algorithm>

namespace lanshu::cli {

std::vector<Command> AllCommands() {
  std::vector<Command> all{
      // app_commands.cpp
      PathsCommand(),
      SettingsCommand(),
      // game_commands.cpp, game_session_commands.cpp
      GamesCommand(),
      AccelerateCommand(),
      RunCommand(),
      // network_session_commands.cpp
      NetworkCommand(),
      // node_commands.cpp
      ProbeCommand(),
      NodesCommand(),
      ChooseCommand(),
      // proxy_commands.cpp, repair_commands.cpp
      ProxyCommand(),
      RepairCommand(),
      // route_commands.cpp
      RoutesCommand(),
      TunnelAddressCommand(),
      InterfaceIndexCommand(),
      // service_commands.cpp
      StatusCommand(),
      RepairNetworkCommand(),
      // tunnel_commands.cpp
      EntryCommand(),
      DialCommand(),
      HangUpCommand(),
      // web_commands.cpp
      GetCommand(),
      OnlineCommand(),
  };
  // Names are unique, so the order is the same on every run.
  std::sort(all.begin(), all.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  return all;
}

}  // namespace lanshu::cli
