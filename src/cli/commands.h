#pragma once
// Every lanshu-cli command, one function each, exported by the area's file that runs it; the table
// of them is built when main() asks for it, so nothing depends on the order of static start-up.

#include <vector>

#include "cli/command.h"

namespace lanshu::cli {

// app_commands.cpp
Command PathsCommand();
Command SettingsCommand();
// game_commands.cpp
Command GamesCommand();
// game_session_commands.cpp
Command AccelerateCommand();
Command RunCommand();
// network_session_commands.cpp
Command NetworkCommand();
// node_commands.cpp
Command ProbeCommand();
Command NodesCommand();
Command ChooseCommand();
// proxy_commands.cpp
Command ProxyCommand();
// repair_commands.cpp
Command RepairCommand();
// route_commands.cpp
Command RoutesCommand();
Command TunnelAddressCommand();
Command InterfaceIndexCommand();
// service_commands.cpp
Command StatusCommand();
Command RepairNetworkCommand();
// tunnel_commands.cpp
Command EntryCommand();
Command DialCommand();
Command HangUpCommand();
// web_commands.cpp
Command GetCommand();
Command OnlineCommand();

// All of the above, sorted by name (the order of the help listing).
std::vector<Command> AllCommands();

}  // namespace lanshu::cli
