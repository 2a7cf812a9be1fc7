/*
 * Runs the four IPsec repair steps of an IpsecRepairActions in fixed order, logging each step's
 * answer, and gives the GBK line on the repair's lasting effect.
 */
#include "tunnel/ipsec_repair.h"

#include "base/log.h"
#include "text/gbk.h"

namespace lanshu::tunnel {

void RunIpsecRepair(IpsecRepairActions& actions) {
  log::info("repair", "repairing L2TP/IPsec after error 789");
  log::info("repair", "1 allow legacy ciphers: " + actions.allowLegacyCiphers());
  log::info("repair", "2 dial L2TP without IPsec: " + actions.dialL2tpWithoutIpsec());
  // Logged after step 2 because from that step on L2TP links carry no IPsec.
  log::warning("repair", "L2TP dials now go without IPsec: the link is not encrypted beyond what PPP provides");
  log::info("repair", "3 let the IKE daemon start: " + actions.enableIkeDaemon());
  log::info("repair", "4 start the IKE daemon: " + actions.startIkeDaemon());
}

std::string IpsecRepairConsequence() {
  return text::gbk("注意：此后的 L2TP 线路（网络加速也是）不再使用 IPsec 加密。恢复 IPsec：lanshu-cli repair --undo");
}

}  // namespace lanshu::tunnel
