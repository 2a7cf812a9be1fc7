#pragma once
// The repair offered after error 789 (the IPsec layer under L2TP could not be negotiated). On this
// platform it changes how the tunnel facility dials, not the system's registry: the facility
// implements the four actions and keeps its settings in its own file.

#include <string>

namespace lanshu::tunnel {

struct RepairStepOutcome {
  bool done = false;
  std::string detail;  // English, for the log
};

class IpsecRepairActions {
 public:
  virtual ~IpsecRepairActions() = default;
  // 1. Allow the legacy ciphers (3DES, SHA-1, MODP-1024) in the L2TP/IPsec proposals; persists.
  virtual RepairStepOutcome allowLegacyCiphers() = 0;
  // 2. Dial L2TP without IPsec from now on; persists.
  virtual RepairStepOutcome dialL2tpWithoutIpsec() = 0;
  // 3. Make sure the IKE daemon may be started (its program and folders are there).
  virtual RepairStepOutcome letIkeDaemonStart() = 0;
  // 4. Start the IKE daemon as a dial does and check that its control socket answers.
  virtual RepairStepOutcome startIkeDaemon() = 0;
};

// Runs the four actions in order, logging each outcome; the outcomes decide nothing further (the
// user is told the repair is complete either way). Blocks: call it off the UI thread.
void RunIpsecRepair(IpsecRepairActions& actions);

}  // namespace lanshu::tunnel
