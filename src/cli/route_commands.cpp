// lanshu-cli routes apply FILE | routes write-foreign | tunnel-address [ENTRY] | if-index ADDR
#include <cstdio>

#include "cli/command.h"
#include "cli/commands.h"
#include "platform/adapters.h"
#include "platform/routes.h"
#include "tunnel/route_files.h"

namespace lanshu::cli {
namespace {

// The one entry name of the client's tunnel; a dial of this process would name it as well.
constexpr const char* kEntryName = "lanshu";

// Only the apply FILE and write-foreign forms are accepted; any other shape or count of arguments
// gets the usage line and 2.
int runRoutes(const std::vector<std::string>& args, Context& context) {
  const std::string usage = "usage: lanshu-cli routes apply FILE | routes write-foreign";
  if (args.size() == 2 && args[0] == "apply") {
    const platform::RouteApplyReport report = platform::ApplyRouteFile(args[1]);
    if (report.fileMissing) return failure("no such route file: " + args[1]);
    // The counts are printed even when permission was lacking, before the permission failure is
    // reported.
    std::printf("applied %d, refused %d, skipped %d\n", report.applied, report.refused, report.skipped);
    if (report.noPermission) return failure("changing routes needs CAP_NET_ADMIN");
    // Exit 0 needs no refused and no skipped line; a single refused or skipped line gives 1.
    return report.refused == 0 && report.skipped == 0 ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "write-foreign") {
    platform::FolderRouteStore folder(context.folders().tempDir);
    // Writes the foreign add and delete route files into the temp folder, then prints both paths,
    // add file first.
    if (!tunnel::WriteForeignRouteFiles(folder)) return failure("cannot write the route files (see the log)");
    std::printf("%s\n%s\n", folder.pathOf(tunnel::kForeignAddRouteFile).c_str(),
                folder.pathOf(tunnel::kForeignDeleteRouteFile).c_str());
    return 0;
  }
  return usageError(usage);
}

int runTunnelAddress(const std::vector<std::string>& args) {
  if (args.size() > 1) return usageError("usage: lanshu-cli tunnel-address [ENTRY]");
  // Without an argument, the client's own entry name is looked up.
  const std::string entry = args.empty() ? std::string(kEntryName) : args[0];
  const std::string address = platform::TunnelAddress(entry);
  // An empty address stands for a missing interface or one without IPv4, and the command ends with
  // 1.
  if (address.empty()) return failure("no tunnel: interface '" + entry + "' is missing or has no IPv4 address");
  std::printf("%s\n", address.c_str());
  return 0;
}

int runInterfaceIndex(const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError("usage: lanshu-cli if-index ADDR");
  // The index is printed as returned, with exit 0 whatever its value.
  std::printf("%u\n", platform::InterfaceIndexFor(args[0]));
  return 0;
}

}  // namespace

Command RoutesCommand() { return Command{"routes", "routes apply FILE (root) | routes write-foreign", runRoutes}; }

Command TunnelAddressCommand() { return Command{"tunnel-address", "tunnel-address [ENTRY]", runTunnelAddress}; }

Command InterfaceIndexCommand() { return Command{"if-index", "if-index ADDR", runInterfaceIndex}; }

}  // namespace lanshu::cli
