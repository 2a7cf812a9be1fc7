// lanshu-cli repair [--undo]: the IPsec repair the way back of error 789 offers in the window (L2TP
// with the legacy proposals, then without IPsec), which the lanshu service runs; or its undo: L2TP
// with IPsec again, on this machine's files (root).
#include <cstdio>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/service_client.h"
#include "platform/linux/tunnel/ipsec_repair.h"
#include "text/gbk.h"
#include "tunnel/ipsec_repair.h"

namespace lanshu::cli {
namespace {

int runRepair(const std::vector<std::string>& args, Context& context) {
  if (args.size() == 1 && args[0] == "--undo") {
    const auto actions = platform::MakeDefaultIpsecRepairActions(context.folders());
    std::printf("%s\n", actions->undoRepair().c_str());
    return 0;
  }
  if (!args.empty()) return usageError("usage: lanshu-cli repair [--undo]");
  if (const int failed = AskService(protocol::Repair{}); failed != 0) return failed;
  std::printf("%s\n%s\n", text::gbkToUtf8(text::gbk("修复完成，请重启电脑后重试，网吧用户重启加速器即可")).c_str(),
              text::gbkToUtf8(tunnel::IpsecRepairConsequence()).c_str());
  return 0;
}

}  // namespace

Command RepairCommand() {
  return Command{"repair",
                 "repair [--undo]  (the IPsec repair of error 789, by the lanshu service: L2TP "
                 "without IPsec; --undo, as root: with IPsec again)",
                 [](const Args& args, Context& context) { return runRepair(args, context); }};
}

}  // namespace lanshu::cli
