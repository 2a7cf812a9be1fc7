#pragma once
// The four steps of the IPsec repair (the button "修复789错误" after an error 789), as this
// machine's tunnel facility does them. Each runs to its end and returns a line for the log that
// says what was done or why it could not be; the repair goes on with the next step either way.

#include <string>

namespace lanshu::tunnel {

class IpsecRepairActions {
 public:
  virtual ~IpsecRepairActions() = default;
  // 1. L2TP/IPsec offers the legacy ciphers (3DES, SHA-1, MODP-1024) from the next dial on.
  virtual std::string allowLegacyCiphers() = 0;
  // 2. L2TP is dialled without IPsec from the next dial on.
  virtual std::string dialL2tpWithoutIpsec() = 0;
  // 3. The IKE daemon can be started: its programs are there and its settings can be written.
  virtual std::string enableIkeDaemon() = 0;
  // 4. The IKE daemon is started as a dial starts it, and its control socket answers.
  virtual std::string startIkeDaemon() = 0;

  // The way back: L2TP is dialled with IPsec, and its proposals are the current ones, from the
  // next dial on (steps 3 and 4 changed nothing lasting).
  virtual std::string undoRepair() { return "this build keeps no repair to undo"; }
};

}  // namespace lanshu::tunnel
