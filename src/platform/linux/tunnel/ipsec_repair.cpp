/*
 * Implements the IPsec repair actions for the Linux tunnel facility. Two repairs and their undo
 * change flags in the tunnel settings file through one load, change and store helper. One action
 * checks whether the IKE daemon could start, and another starts it through EnsureCharon. Every
 * action returns a sentence for the user rather than a status, so a failure comes back as text
 * naming the settings path, the folder or the missing programs. The default factory fills in only
 * the private folder and the settings path from the Paths folders.
 */
#include "platform/linux/tunnel/ipsec_repair.h"

#include <unistd.h>

#include "base/log.h"
#include "platform/linux/tunnel/ipsec_dial.h"
#include "platform/linux/tunnel/kernel_support.h"
#include "platform/linux/tunnel/tunnel_settings_file.h"
#include "platform/paths.h"

namespace lanshu::platform {
namespace {

class LinuxIpsecRepairActions final : public tunnel::IpsecRepairActions {
 public:
  explicit LinuxIpsecRepairActions(TunnelFacilityConfig config) : m_config(std::move(config)) {
    // A trailing slash is added so that file names can be appended to the private folder later. An
    // empty folder stays empty, and enableIkeDaemon reports that as a folder its settings cannot
    // be written to.
    if (!m_config.privateDir.empty() && m_config.privateDir.back() != '/') m_config.privateDir += '/';
  }

  std::string allowLegacyCiphers() override {
    return change([](tunnel::TunnelSettings& s) { s.allowLegacyCiphers = true; },
                  "L2TP/IPsec offers 3DES, SHA-1 and MODP-1024 from the next dial on");
  }

  std::string dialL2tpWithoutIpsec() override {
    return change([](tunnel::TunnelSettings& s) { s.l2tpWithoutIpsec = true; },
                  "L2TP is dialled without IPsec from the next dial on: the link is unencrypted apart from what PPP "
                  "provides");
  }

  std::string undoRepair() override {
    return change(
        [](tunnel::TunnelSettings& s) {
          s.allowLegacyCiphers = false;
          s.l2tpWithoutIpsec = false;
        },
        "L2TP is dialled with IPsec and the current proposals again from the next dial on");
  }

  std::string enableIkeDaemon() override {
    std::string missing;
    // Both programs are checked before returning, so the message names every missing one, joined
    // by ", ".
    for (const std::string& program : {m_config.charonPath, m_config.swanctlPath})
      if (::access(program.c_str(), X_OK) != 0) missing += (missing.empty() ? "" : ", ") + program;
    if (!missing.empty()) return "the IKE daemon cannot start: missing " + missing + " (strongSwan is not installed)";
    if (m_config.privateDir.empty() || ::access(m_config.privateDir.c_str(), W_OK) != 0)
      return "the IKE daemon cannot start: its settings cannot be written to " + m_config.privateDir;
    // A kernel without ESP only adds a warning to the message: the daemon is still reported as
    // able to start, because IKEv2 can still be used.
    return std::string("the IKE daemon can start (") + m_config.charonPath + ")" +
           (KernelHasEsp() ? "" : "; this kernel has no ESP, so L2TP/IPsec cannot work here, only IKEv2");
  }

  std::string startIkeDaemon() override {
    const Status s = EnsureCharon(m_config);
    if (!s) return "the IKE daemon did not start: " + s.error().detail;
    return std::string("the IKE daemon answers on ") + kCharonControlSocket;
  }

 private:
  // The whole file is loaded, changed and stored again, so a setting the change does not touch
  // keeps its value. A failed store returns the reason instead of the done text.
  template <typename Change>
  std::string change(Change apply, const std::string& done) {
    tunnel::TunnelSettings settings = LoadTunnelSettings(m_config.settingsPath);
    apply(settings);
    const Status s = StoreTunnelSettings(m_config.settingsPath, settings);
    if (!s) return "cannot write " + m_config.settingsPath + ": " + s.error().detail;
    return done + " (" + m_config.settingsPath + ")";
  }

  TunnelFacilityConfig m_config;
};

}  // namespace

std::unique_ptr<tunnel::IpsecRepairActions> MakeLinuxIpsecRepairActions(TunnelFacilityConfig config) {
  return std::make_unique<LinuxIpsecRepairActions>(std::move(config));
}

std::unique_ptr<tunnel::IpsecRepairActions> MakeDefaultIpsecRepairActions(const Paths& folders) {
  TunnelFacilityConfig config;
  config.privateDir = folders.tempDir;
  // configDir is concatenated directly, so it must already end with a separator.
  config.settingsPath = folders.configDir + tunnel::kTunnelSettingsFileName;
  return MakeLinuxIpsecRepairActions(std::move(config));
}

}  // namespace lanshu::platform
