// The demo tunnel facility: dials of a TunnelPlan run by DemoDial (states, a TUN interface, ICMP
// answers).

#include "platform/linux/demo/demo_tunnel_facility.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "platform/linux/demo/demo_tunnel_dial.h"
#include "platform/linux/demo/tun_link.h"
#include "platform/linux/tunnel/handle_dial_facility.h"
#include "platform/linux/tunnel/pppd_options.h"
#include "platform/linux/tunnel/tunnel_error_strings.h"
#include "platform/tunnel_facility.h"

namespace lanshu::platform {
namespace {

constexpr std::string_view kLog = "tunnel";

// True when the calling thread works in a network namespace of its own: one made with `ip netns
// add` (named under /run/netns/, as scripts/demo and the tests make them), or one that differs from
// process 1's where that can be seen. Unknown counts as no.
bool inOwnNetworkNamespace() {
  struct stat mine {};
  if (::stat("/proc/thread-self/ns/net", &mine) != 0) return false;
  auto same = [&](const struct stat& other) { return other.st_ino == mine.st_ino && other.st_dev == mine.st_dev; };
  std::error_code error;
  for (const auto& named : std::filesystem::directory_iterator("/run/netns", error)) {
    struct stat st {};
    if (::stat(named.path().c_str(), &st) == 0 && same(st)) return true;
  }
  struct stat machine {};
  return ::stat("/proc/1/ns/net", &machine) == 0 && !same(machine);
}

class DemoTunnelFacility : public HandleDialFacility {
 public:
  explicit DemoTunnelFacility(DemoTunnelConfig config) : m_config(std::move(config)) {}
  ~DemoTunnelFacility() override {
    std::vector<std::unique_ptr<DemoDial>> dials;
    {
      std::lock_guard lock(m_mutex);
      dials = std::move(m_retired);
      if (m_current) dials.push_back(std::move(m_current));
    }
    dials.clear();  // hangs up and joins
  }

  int startDial(const tunnel::TunnelPlan& plan, DialNotifier notifier, DialHandle* handle) override {
    if (!pppd::IsUsableEntryName(plan.entryName)) return tunnel::kUnusableEntryName;  // it names the interface
    *handle = 0;
    std::unique_lock lock(m_mutex);
    if (m_current && !m_current->finished() && !m_current->hungUp()) return 756;
    retireCurrent(lock);
    const std::string& server = plan.server;
    in_addr address{};
    if (::inet_pton(AF_INET, server.c_str(), &address) != 1) {
      log::warning(kLog, "demo tunnel: the server address is not a dotted IPv4 address");
      return 868;
    }
    // Its routes (the node's address, the default route) belong to the demo's own namespace only.
    if (!inOwnNetworkNamespace()) {
      log::error(kLog,
                 "demo tunnel: refusing to dial in the machine's own network namespace (it would change its routes); "
                 "run the client inside a network namespace of its own, as scripts/demo does");
      return 633;
    }
    DemoDialSetup setup;
    setup.config = m_config;
    setup.entryName = plan.entryName;
    setup.server = server;
    setup.strategy = plan.strategy;
    setup.defaultRoute = plan.defaultRoute;
    setup.notifier = std::move(notifier);
    log::info(kLog, "demo tunnel: dialling " + server + " for " + plan.entryName);
    m_current = DemoDial::start(std::move(setup));
    *handle = m_currentHandle = ++m_lastHandle;
    return 0;
  }

  std::optional<std::string> errorString(int code) override { return TunnelErrorString(code); }

  void hangUp(DialHandle handle) override {
    std::lock_guard lock(m_mutex);
    if (handle != 0 && handle == m_currentHandle && m_current) m_current->hangUp();
  }

  // Ends our dial, and a demo interface of that name that another process of the client holds
  // (it then sees its link lost, as a pppd ended by someone else reports it).
  void disconnectEntry(const std::string& name) override {
    if (!pppd::IsUsableEntryName(name)) return;
    {
      std::lock_guard lock(m_mutex);
      if (m_current && m_currentHandle != 0) {
        m_current->hangUp();
        return;
      }
    }
    if (!tun::IsTunInterface(name)) return;
    log::info(kLog, "demo tunnel: removing the interface " + name);
    if (const Status s = tun::DeleteInterface(name); !s) log::warning(kLog, "demo tunnel: " + s.error().detail);
  }

 private:
  // Called with m_mutex held. A dial that has ended, or was hung up, gives way to the next one.
  void retireCurrent(std::unique_lock<std::mutex>& lock) {
    if (!m_current) return;
    m_retired.push_back(std::move(m_current));
    m_currentHandle = 0;
    std::vector<std::unique_ptr<DemoDial>> done;
    for (auto& d : m_retired) {
      if (d && !d->onOwnThread()) done.push_back(std::move(d));
    }
    std::erase(m_retired, nullptr);
    lock.unlock();
    done.clear();  // joins: a hung-up dial ends within a pause
    lock.lock();
  }

  DemoTunnelConfig m_config;
  std::mutex m_mutex;
  std::unique_ptr<DemoDial> m_current;
  std::vector<std::unique_ptr<DemoDial>> m_retired;  // ended dials whose threads are still to be joined
  DialHandle m_currentHandle = 0;
  DialHandle m_lastHandle = 0;
};

}  // namespace

std::unique_ptr<TunnelFacility> MakeDemoTunnelFacility(DemoTunnelConfig config) {
  return std::make_unique<DemoTunnelFacility>(std::move(config));
}

double DemoEchoBaseMs(const DemoTunnelConfig& config, const std::string& address) {
  if (const auto it = config.echoDelayMs.find(address); it != config.echoDelayMs.end()) return it->second;
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return 40.0;
  const std::uint32_t v = ntohl(a.s_addr);
  // Neighbouring nodes (127.0.0.11, .12, ...) land far apart, so that the node choice has a winner.
  return 15.0 + static_cast<double>(((v & 0xff) * 37u + ((v >> 8) & 0xff) * 11u) % 50u);
}

std::unique_ptr<TunnelFacility> MakeConfiguredTunnelFacility(const std::string& kind, const Paths& folders,
                                                             Journal* journal) {
  if (kind == "demo") {
    log::info(kLog,
              "tunnel facility: demo (service.ini facility=demo): dials reach no VPN server; a TUN interface "
              "answers for the node inside this network namespace");
    DemoTunnelConfig config;
    config.journal = journal;
    return MakeDemoTunnelFacility(config);
  }
  if (!kind.empty()) log::warning(kLog, "tunnel facility: unknown kind \"" + kind + "\" in service.ini; using pppd");
  log::info(kLog, "tunnel facility: pppd, xl2tpd and strongSwan of this machine");
  return MakeDefaultTunnelFacility(folders, journal);
}

}  // namespace lanshu::platform
