#pragma once
// An IpsecRepairActions that records which steps ran, in order, and answers each with a fixed line.

#include <mutex>
#include <string>
#include <vector>

#include "tunnel/ipsec_repair_actions.h"

namespace lanshu::testing {

class RecordingIpsecRepair final : public tunnel::IpsecRepairActions {
 public:
  std::string allowLegacyCiphers() override { return record("allowLegacyCiphers"); }
  std::string dialL2tpWithoutIpsec() override { return record("dialL2tpWithoutIpsec"); }
  std::string enableIkeDaemon() override { return record("enableIkeDaemon"); }
  std::string startIkeDaemon() override { return record("startIkeDaemon"); }

  std::vector<std::string> steps() const {
    std::lock_guard lock(m_mutex);
    return m_steps;
  }

 private:
  std::string record(const std::string& step) {
    std::lock_guard lock(m_mutex);
    m_steps.push_back(step);
    return step + ": done";
  }

  mutable std::mutex m_mutex;
  std::vector<std::string> m_steps;
};

}  // namespace lanshu::testing
