// The Linux tunnel facility: dials of a TunnelPlan run by pppd (PPTP) or strongSwan (+ xl2tpd for
// L2TP); the default strategy tries PPTP and L2TP/IPsec one after the other.

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "platform/linux/net/server_route.h"
#include "platform/linux/tunnel/fallback_dial.h"
#include "platform/linux/tunnel/handle_dial_facility.h"
#include "platform/linux/tunnel/ipsec_dial.h"
#include "platform/linux/tunnel/pppd_dial.h"
#include "platform/linux/tunnel/pppd_options.h"
#include "platform/linux/tunnel/tunnel_error_strings.h"
#include "platform/linux/tunnel/tunnel_settings_file.h"
#include "platform/paths.h"
#include "platform/tunnel_facility.h"
#include "tunnel/dial_params.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::platform {
namespace {

constexpr int kReportFd = 3;
constexpr int kPasswordFd = 4;
constexpr const char* kPluginName = "lanshu-report.so";  // pppd's passwordfd plugin reads the password here

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class LinuxTunnelFacility : public HandleDialFacility {
 public:
  explicit LinuxTunnelFacility(TunnelFacilityConfig config) : m_config(std::move(config)) {
    if (m_config.pluginPath.empty()) {
      // Beside the program in a build tree or the portable archive; a packaged install keeps it in
      // pppd's own plugin folder, where pppd finds it by its bare name.
      const std::string beside = (ExecutableDir().empty() ? std::string("./") : ExecutableDir()) + kPluginName;
      m_config.pluginPath = ::access(beside.c_str(), F_OK) == 0 ? beside : std::string(kPluginName);
    }
    if (!m_config.privateDir.empty() && m_config.privateDir.back() != '/') m_config.privateDir += '/';
  }
  ~LinuxTunnelFacility() override {
    std::vector<std::unique_ptr<TunnelDial>> dials;
    {
      std::lock_guard lock(m_mutex);
      dials = std::move(m_retired);
      if (m_current) dials.push_back(std::move(m_current));
    }
    dials.clear();  // hangs up and joins
  }

  int startDial(const tunnel::TunnelPlan& plan, DialNotifier notifier, DialHandle* handle) override {
    *handle = 0;
    // The name names the interface, the link and files.
    if (!pppd::IsUsableEntryName(plan.entryName)) return tunnel::kUnusableEntryName;
    std::unique_lock lock(m_mutex);
    if (m_current && !m_current->finished() && !m_current->hungUp()) {
      if (m_current->connected()) return refusedOpen(plan.entryName, "this process holds its connected link");
      return 756;
    }
    retireCurrent(lock);
    // A second pppd of the same link cannot take the interface name, and its transport would
    // disturb the first link's (a second PPTP call on the same control connection ends both):
    // refuse before anything starts, also when another process of the client holds the link.
    if (const std::string holder = liveDialOf(plan.entryName); !holder.empty())
      return refusedOpen(plan.entryName, holder);
    // A dial that takes the default route keeps its server on the way it has now; the host route
    // goes when the dial fails or its link ends (or at the latest with the dial).
    std::shared_ptr<ServerRoutePin> pin;
    if (plan.defaultRoute) {
      pin = std::make_shared<ServerRoutePin>(plan.server, m_config.journal);
      notifier = [inner = std::move(notifier), pin](std::uint32_t state, std::uint32_t error) {
        if (error != 0 || state == tunnel::kRascsDisconnected) pin->release();
        inner(state, error);
      };
    }
    Attempt attempt{plan};
    Result<std::unique_ptr<TunnelDial>> started = plan.strategy == tunnel::kVsDefault
                                                      ? startDefaultStrategy(std::move(attempt), std::move(notifier))
                                                      : startAttempt(attempt, std::move(notifier));
    if (!started) return failed(started.error());
    m_current = std::move(started.value());
    m_currentPin = std::move(pin);
    *handle = m_currentHandle = ++m_lastHandle;
    return 0;
  }

  std::optional<std::string> errorString(int code) override { return TunnelErrorString(code); }

  void hangUp(DialHandle handle) override {
    std::lock_guard lock(m_mutex);
    if (handle != 0 && handle == m_currentHandle && m_current) {
      m_current->hangUp();
      releasePin();
    }
  }

  void disconnectEntry(const std::string& name) override {
    if (!pppd::IsUsableEntryName(name)) return;
    {
      std::lock_guard lock(m_mutex);
      if (m_current && m_currentHandle != 0) {
        m_current->hangUp();
        releasePin();
      }
    }
    endPppdOfLink(name);
    TerminateIpsec(m_config, name);
  }

 private:
  // One dial attempt: the plan, whose strategy says which tools dial it.
  struct Attempt {
    tunnel::TunnelPlan plan;
    bool pptpHostRoute = true;
  };

  Result<std::unique_ptr<TunnelDial>> startAttempt(const Attempt& a, DialNotifier notifier) const {
    using R = Result<std::unique_ptr<TunnelDial>>;
    const tunnel::TunnelPlan& plan = a.plan;
    if (plan.strategy == tunnel::kVsL2tpOnly || plan.strategy == tunnel::kVsIkev2Only) {
      IpsecDialSetup setup{m_config,
                           plan.strategy,
                           plan.defaultRoute,
                           plan.entryName,
                           plan.server,
                           plan.userName,
                           plan.password,
                           plan.preSharedKey,
                           m_config.pluginPath,
                           LoadTunnelSettings(m_config.settingsPath),
                           std::move(notifier)};
      auto r = StartIpsecDial(std::move(setup));
      if (!r) return R::failure(r.error().code, r.error().detail);
      return R(std::move(r.value()));
    }
    pppd::OptionsInput in;
    in.defaultRoute = plan.defaultRoute;
    in.eapOnly = plan.strategy == tunnel::kVsIkev2Only || plan.strategy == tunnel::kVsIkev2First;
    in.entryName = plan.entryName;
    in.serverAddress = plan.server;
    in.userName = plan.userName;
    in.password = plan.password;
    in.pluginPath = m_config.pluginPath;
    in.reportFd = kReportFd;
    in.passwordFd = kPasswordFd;
    in.pptpPath = m_config.pptpPath;
    in.pptpHostRoute = a.pptpHostRoute;
    auto text = pppd::OptionsText(in);
    if (!text) return R::failure(text.error().code, text.error().detail);
    PppdDialSetup setup;
    setup.pppdPath = m_config.pppdPath;
    setup.optionsPath = m_config.privateDir + "pppd-" + plan.entryName + ".options";
    setup.optionsText = std::move(text.value());
    setup.reportFd = kReportFd;
    setup.passwordFd = kPasswordFd;
    setup.password = plan.password;
    setup.deadline = m_config.connectDeadline;
    setup.notifier = std::move(notifier);
    setup.journal = m_config.journal;
    auto r = PppdDial::start(std::move(setup));
    if (!r) return R::failure(r.error().code, r.error().detail);
    return R(std::unique_ptr<TunnelDial>(std::move(r.value())));
  }

  // The default strategy: PPTP, and L2TP/IPsec for the same entry when that fails; the protocol
  // that connected the entry last time goes first.
  Result<std::unique_ptr<TunnelDial>> startDefaultStrategy(Attempt attempt, DialNotifier notifier) {
    const std::string name = attempt.plan.entryName;
    // A PPTP call that is refused leaves pptp's own host route to the server behind, in place of
    // the one the facility pinned for the whole dial (which then finds nothing of its own to
    // remove): with the pin, pptp adds none.
    if (attempt.plan.defaultRoute) attempt.pptpHostRoute = false;
    FallbackDialSetup setup;
    setup.order = tunnel::AutoProtocolOrder(LoadProtocolChoices(m_config.protocolChoicesPath), name);
    log::info("tunnel",
              "the default strategy dials " + name + " with " + tunnel::AutoProtocolName(setup.order[0]) + " first");
    setup.startAttempt = [this, attempt = std::move(attempt)](tunnel::AutoProtocol protocol, DialNotifier n) {
      Attempt a = attempt;
      a.plan.strategy = protocol == tunnel::AutoProtocol::Pptp ? tunnel::kVsPptpOnly : tunnel::kVsL2tpOnly;
      return startAttempt(a, std::move(n));
    };
    setup.notifier = std::move(notifier);
    setup.connectedWith = [path = m_config.protocolChoicesPath, name](tunnel::AutoProtocol protocol) {
      if (const Status s = RememberAutoProtocol(path, name, protocol); !s)
        log::warning("tunnel", "cannot remember the protocol of " + name + ": " + s.error().detail);
    };
    return StartFallbackDial(std::move(setup));
  }

  int failed(const Error& e) {
    log::warning("tunnel", "the dial did not start: " + e.detail);
    return e.code != 0 ? e.code : 633;
  }

  // Called with m_mutex held. A dial that has ended, or was hung up, gives way to the next one.
  void retireCurrent(std::unique_lock<std::mutex>& lock) {
    if (!m_current) return;
    releasePin();
    m_retired.push_back(std::move(m_current));
    m_currentHandle = 0;
    std::vector<std::unique_ptr<TunnelDial>> done;
    for (auto& d : m_retired) {
      if (d && !d->onOwnThread()) done.push_back(std::move(d));
    }
    std::erase(m_retired, nullptr);
    lock.unlock();
    done.clear();  // joins: pppd was asked to end and does so quickly
    lock.lock();
  }

  int refusedOpen(const std::string& name, const std::string& holder) {
    log::warning("tunnel", "dial of " + name + " refused (602): " + holder);
    return 602;
  }

  // Who holds the entry's link on this machine, in words for the log; empty when nobody does.
  std::string liveDialOf(const std::string& name) {
    if (const long pid = livePppdOfLink(name); pid > 0) return "pppd " + std::to_string(pid) + " runs its link";
    if (const long pid = LiveXl2tpdOf(m_config, name); pid > 0) return "xl2tpd " + std::to_string(pid) + " carries it";
    if (IpsecSaExists(m_config, name)) return "charon holds its IKE SA";
    return {};
  }

  // The pppd of a link, also one started by another process: found by its pid file. Only a pppd
  // (or the program configured in its place) counts: pid files outlive processes.
  long livePppdOfLink(const std::string& name) {
    const long pid = LiveProcessOfPidFile(m_config.pidDir + "ppp-" + name + ".pid", baseName(m_config.pppdPath));
    return pid;
  }

  void endPppdOfLink(const std::string& name) {
    const long pid = livePppdOfLink(name);
    if (pid <= 0) return;
    log::info("tunnel", "ending pppd " + std::to_string(pid) + " of link " + name);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
  }

  TunnelFacilityConfig m_config;
  std::mutex m_mutex;
  // A hung-up dial reports nothing more, so its pinned server route goes with the hang-up: a
  // process that lives on (the service) must not keep it until the next dial. Called with m_mutex held.
  void releasePin() {
    if (m_currentPin) m_currentPin->release();
    m_currentPin.reset();
  }

  std::unique_ptr<TunnelDial> m_current;
  std::shared_ptr<ServerRoutePin> m_currentPin;  // the current dial's, when it takes the default route
  std::vector<std::unique_ptr<TunnelDial>> m_retired;  // ended dials whose threads are still to be joined
  DialHandle m_currentHandle = 0;
  DialHandle m_lastHandle = 0;
};

}  // namespace

std::unique_ptr<TunnelFacility> MakeLinuxTunnelFacility(TunnelFacilityConfig config) {
  return std::make_unique<LinuxTunnelFacility>(std::move(config));
}

std::unique_ptr<TunnelFacility> MakeDefaultTunnelFacility(const Paths& folders, Journal* journal) {
  TunnelFacilityConfig config;
  config.journal = journal;
  config.privateDir = folders.tempDir;
  config.settingsPath = folders.configDir + tunnel::kTunnelSettingsFileName;
  config.protocolChoicesPath = folders.configDir + tunnel::kProtocolChoicesFileName;
  return MakeLinuxTunnelFacility(std::move(config));
}

}  // namespace lanshu::platform
