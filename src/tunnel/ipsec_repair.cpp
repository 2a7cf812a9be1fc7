#include "tunnel/ipsec_repair.h"

#include "base/log.h"

namespace lanshu::tunnel {
namespace {

void logStep(const char* what, const RepairStepOutcome& outcome) {
  const std::string line = std::string(what) + (outcome.done ? ": done" : ": failed") +
                           (outcome.detail.empty() ? std::string() : " (" + outcome.detail + ")");
  if (outcome.done) {
    log::info("repair", line);
  } else {
    log::warning("repair", line);
  }
}

}  // namespace

void RunIpsecRepair(IpsecRepairActions& actions) {
  log::info("repair", "repairing L2TP/IPsec after error 789");
  logStep("1 allow legacy ciphers (3DES, SHA-1, MODP-1024)", actions.allowLegacyCiphers());
  const RepairStepOutcome plain = actions.dialL2tpWithoutIpsec();
  logStep("2 dial L2TP without IPsec", plain);
  if (plain.done) {
    log::warning("repair", "L2TP dials now go without IPsec: the link is not encrypted beyond what PPP provides");
  }
  logStep("3 let the IKE daemon start", actions.letIkeDaemonStart());
  logStep("4 start the IKE daemon", actions.startIkeDaemon());
}

}  // namespace lanshu::tunnel
