#include "platform/linux/demo/demo_tunnel_dial.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <queue>
#include <random>
#include <vector>

#include "base/log.h"
#include "platform/linux/demo/tun_link.h"
#include "platform/linux/net/icmp_packet.h"
#include "tunnel/dial_params.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kLog = "tunnel";
constexpr std::size_t kMaxPendingAnswers = 1024;

struct Pending {
  Clock::time_point due;
  std::vector<unsigned char> packet;
  bool operator>(const Pending& other) const { return due > other.due; }
};

std::string dotted(std::uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr address{};
  address.s_addr = networkOrder;
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// The step after which the real dial reports a code: the transport (IKE, the PPTP control
// connection) fails before the link is negotiated, authentication failures come after
// "Authenticate", the rest once the link is being set up.
enum class FailAt { Transport, Authentication, Network };

FailAt failStep(std::uint32_t code) {
  switch (code) {
    case 789:
    case 800:
    case 809:
    case 868:
      return FailAt::Transport;
    case 691:
    case 646:
    case 647:
    case 648:
    case 649:
    case 13801:
      return FailAt::Authentication;
    default:
      return FailAt::Network;
  }
}

// The code of a server the demo has no acceleration server for (its servers exist only on the
// loopback addresses): an IKE that never answers for the IPsec strategies, an unreachable PPTP
// control connection for the others. The default strategy ends with its L2TP/IPsec attempt (the
// demo remembers no protocol, so PPTP always goes first): its failure is that attempt's.
std::uint32_t unreachableCode(std::uint32_t strategy) {
  const bool ike =
      strategy == tunnel::kVsL2tpOnly || strategy == tunnel::kVsIkev2Only || strategy == tunnel::kVsDefault;
  return ike ? 809 : 800;
}

// The real facility's codes for an interface that cannot be made.
std::uint32_t interfaceErrorCode(int error) {
  if (error == EBUSY || error == EEXIST) return 602;
  if (error == EPERM || error == EACCES) return 635;
  return 633;
}

}  // namespace

DemoDial::DemoDial(DemoDialSetup setup) : m_setup(std::move(setup)), m_notify(m_setup.notifier) {
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

std::unique_ptr<DemoDial> DemoDial::start(DemoDialSetup setup) {
  std::unique_ptr<DemoDial> dial(new DemoDial(std::move(setup)));
  DemoDial* self = dial.get();
  dial->m_thread = std::thread([self] { self->run(); });
  return dial;
}

DemoDial::~DemoDial() {
  hangUp();
  if (m_thread.joinable()) {
    if (onOwnThread()) {
      m_thread.detach();  // cannot happen through the facility, which never ends a dial from inside it
    } else {
      m_thread.join();
    }
  }
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void DemoDial::hangUp() {
  if (m_hungUp.exchange(true)) return;
  {
    std::lock_guard lock(m_mutex);  // a pause that is about to wait sees the flag or the notify
  }
  m_wake.notify_all();
  const std::uint64_t one = 1;
  if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0) log::debug(kLog, "demo tunnel: wake-up lost");
}

bool DemoDial::pause() {
  std::unique_lock lock(m_mutex);
  return !m_wake.wait_for(lock, m_setup.config.stepPause, [this] { return m_hungUp.load(); });
}

void DemoDial::notify(std::uint32_t state, std::uint32_t error) {
  m_notify(state, error, [this] { return m_hungUp.load(); });
}

void DemoDial::end(std::uint32_t state, std::uint32_t error) {
  m_finished.store(true);
  notify(state, error);
}

// Runs on the facility's dial thread "tunnel-dial": every notification of this dial comes from here.
void DemoDial::run() {
  using namespace tunnel;
  log::setThreadName("tunnel-dial");
  const DemoTunnelConfig& config = m_setup.config;
  in_addr server{};
  ::inet_pton(AF_INET, m_setup.server.c_str(), &server);  // checked by the facility
  std::uint32_t failure = 0;
  if (const auto it = config.failures.find(m_setup.server); it != config.failures.end()) {
    failure = it->second;
  } else if ((ntohl(server.s_addr) >> 24) != 127) {
    failure = unreachableCode(m_setup.strategy);
  }
  auto failsAt = [&](FailAt step) { return failure != 0 && failStep(failure) == step; };

  notify(kRascsOpenPort);
  notify(kRascsPortOpened);
  if (!pause()) return;
  notify(kRascsConnectDevice);
  if (!pause()) return;
  if (failsAt(FailAt::Transport)) return end(kRascsConnectDevice, failure);
  notify(kRascsDeviceConnected);
  notify(kRascsAllDevicesConnected);
  if (!pause()) return;
  notify(kRascsAuthenticate);
  if (!pause()) return;
  if (failsAt(FailAt::Authentication)) return end(kRascsAuthenticate, failure);
  notify(kRascsAuthAck);
  notify(kRascsAuthenticated);
  if (!pause()) return;
  notify(kRascsAuthProjected);
  if (failure != 0) return end(kRascsAuthProjected, failure);

  // The link: the interface with its addresses, the node's address through it, and the default
  // route when the entry asks for it.
  auto opened = tun::OpenTun(m_setup.entryName);
  if (!opened) {
    log::warning(kLog, "demo tunnel: " + opened.error().detail);
    return end(kRascsAuthProjected, interfaceErrorCode(opened.error().code));
  }
  const int tunFd = opened.value();
  tun::SavedRoutes replaced;
  bool defaultReplaced = false;
  auto takeDown = [&] {
    ::close(tunFd);  // the interface goes, and with it every route through it
    if (defaultReplaced) tun::RestoreRoutes(replaced, m_setup.config.journal);
  };
  Status up = tun::SetPointToPoint(m_setup.entryName, config.localAddress, config.peerAddress);
  const unsigned index = tun::InterfaceIndex(m_setup.entryName);
  if (up) up = tun::AllowLoopbackAddresses(index);
  if (up) {
    up = tun::AddLocalTableHostRoute(server.s_addr, index);
    if (!up && up.error().code == EEXIST) {
      log::warning(kLog, "demo tunnel: " + m_setup.server +
                             " is an address of this namespace itself; its echo stays off the tunnel");
      up = Status::ok();
    }
  }
  if (up && m_setup.defaultRoute) {
    auto r = tun::ReplaceDefaultRoute(index, m_setup.config.journal);
    if (r) {
      replaced = std::move(r.value());
      defaultReplaced = true;
    } else {
      up = r.status();
    }
  }
  if (!up) {
    log::warning(kLog, "demo tunnel: " + up.error().detail);
    takeDown();
    return end(kRascsAuthProjected, interfaceErrorCode(up.error().code));
  }
  log::info(kLog, "demo tunnel: " + m_setup.entryName + " up, " + config.localAddress + " peer " + config.peerAddress +
                      ", node " + m_setup.server + " through it" + (m_setup.defaultRoute ? ", default route" : ""));
  if (!pause()) return takeDown();
  notify(kRascsProjected);
  notify(kRascsConnected);
  const Served served = serve(tunFd);
  takeDown();
  if (served == Served::HungUp) return;
  log::info(kLog, "demo tunnel: the interface " + m_setup.entryName + " was removed; the link is lost");
  end(kRascsDisconnected, 0);
}

// Answers echo requests that reach the interface, each after the delay of its destination.
DemoDial::Served DemoDial::serve(int tun) {
  const DemoTunnelConfig& config = m_setup.config;
  std::mt19937 random(std::random_device{}());
  const double spread = std::abs(config.jitterMs);
  std::uniform_real_distribution<double> jitter(-spread, spread);
  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
  unsigned char buffer[65536];
  for (;;) {
    if (m_hungUp.load()) return Served::HungUp;
    int timeoutMs = -1;
    if (!pending.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(pending.top().due - Clock::now()).count();
      timeoutMs = static_cast<int>(left < 0 ? 0 : left);
    }
    pollfd fds[2] = {{tun, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) return Served::Lost;
    while (!pending.empty() && pending.top().due <= Clock::now()) {
      const auto& packet = pending.top().packet;
      if (::write(tun, packet.data(), packet.size()) < 0 && errno == EBADFD) return Served::Lost;
      pending.pop();
    }
    if (fds[1].revents & POLLIN) return Served::HungUp;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Served::Lost;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = ::read(tun, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Served::Lost;  // EBADFD: the interface was deleted under us
    }
    const auto size = static_cast<std::size_t>(n);
    const auto request = icmp::ParseEchoRequest(buffer, size);
    if (!request) continue;
    if (pending.size() >= kMaxPendingAnswers) continue;  // a flood: drop, as a busy link would
    const double ms = std::max(0.5, DemoEchoBaseMs(config, dotted(request->destination)) + jitter(random));
    const auto due = Clock::now() + std::chrono::microseconds(static_cast<long long>(ms * 1000));
    pending.push({due, icmp::EchoReply(buffer, size, *request)});
  }
}

}  // namespace lanshu::platform
