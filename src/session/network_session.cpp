#include "session/network_session.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "nodes/dialup_pick.h"
#include "text/gbk.h"
#include "text/leading_integer.h"
#include "tunnel/route_files.h"

namespace lanshu::session {
namespace {

// The RAS-style code of a connection the other end (or the machine) closed after it was up.
constexpr std::uint32_t kLinkLostCode = 629;
constexpr int kHangUpPollMs = 20;

}  // namespace

const char* NetworkSessionStateName(NetworkSessionState state) {
  switch (state) {
    case NetworkSessionState::Off:
      return "off";
    case NetworkSessionState::Starting:
      return "starting";
    case NetworkSessionState::On:
      return "on";
    case NetworkSessionState::Stopping:
      return "stopping";
  }
  return "?";
}

std::int64_t NodeChangeDelayMs(std::int64_t minutes) { return minutes * std::int64_t{60000}; }

NetworkSessionParts ClientNetworkSessionParts(ClientState& state, SessionHost& host, Random& random,
                                              const tunnel::NetworkTunnelServices& services) {
  NetworkSessionParts parts;
  parts.host = &host;
  parts.dialler = &state.dialler;
  parts.nodes = &state.nodes;
  parts.acceleration = &state.acceleration;
  parts.random = &random;
  parts.services = services;
  return parts;
}

NetworkSession::NetworkSession(NetworkSessionParts parts)
    : m_parts(std::move(parts)), m_acceleration(*m_parts.acceleration) {}

void NetworkSession::status(const std::string& gbkText) {
  m_view.statusText = gbkText;
  ++m_view.statusId;
}

void NetworkSession::showButton(tunnel::NetworkButton face) {
  m_acceleration.networkButton.store(face);
  m_view.button = face;
  if (face != tunnel::NetworkButton::Busy) m_view.stopFaces = face == tunnel::NetworkButton::Stop;
}

bool NetworkSession::foreignSelected() const {
  return m_acceleration.selectedNetworkMode.load() != tunnel::NetworkModeButton::Global;
}

void NetworkSession::ToggleNetworkAcceleration() {
  const tunnel::NetworkButton face = m_acceleration.networkButton.load();
  if (face == tunnel::NetworkButton::Busy) return;  // disabled: the click has no effect
  if (face == tunnel::NetworkButton::Start) {
    if (m_view.state == NetworkSessionState::Starting) return;  // the foreign routes are still being written
    start();
  } else {
    stop();
  }
}

bool NetworkSession::stopFromTray() {
  if (m_acceleration.networkButton.load() != tunnel::NetworkButton::Stop) return false;
  ToggleNetworkAcceleration();
  return true;
}

void NetworkSession::start() {
  const nodes::NetworkNode node = m_parts.nodes->currentNetworkNode();
  if (node.address.empty()) {
    m_view.notice = {m_view.notice.id + 1, text::gbk("请选择节点"), ""};
    publish();
    return;
  }
  if (m_acceleration.selectedNetworkMode.load() == tunnel::NetworkModeButton::Program) {
    work([this](std::stop_token) {
      if (m_parts.startProgramProxy) m_parts.startProgramProxy();
    });
    return;
  }
  const std::uint64_t start = ++m_start;
  m_view.state = NetworkSessionState::Starting;
  m_connected = false;
  m_foreignStart = foreignSelected();
  log::info("network", std::string("starting, ") + (m_foreignStart ? "foreign" : "global") + " mode");
  if (!m_foreignStart) {
    dial(start);
    return;
  }
  // The domestic blocks go through the local gateway before the tunnel takes the default route.
  work([this, start](std::stop_token) {
    const tunnel::NetworkTunnelServices& services = m_parts.services;
    const bool written = services.writeForeignRouteFiles && services.writeForeignRouteFiles();
    if (written && services.applyRouteFile) services.applyRouteFile(tunnel::kForeignAddRouteFile);
    post([this, start, written] {
      if (start != m_start.load()) return;
      if (!written) {
        m_view.state = NetworkSessionState::Off;
        status(text::gbk("连接失败：写路由表失败！"));
        publish();
        return;
      }
      dial(start);
    });
  });
}

void NetworkSession::dial(std::uint64_t start) {
  showButton(tunnel::NetworkButton::Busy);
  publish();
  const nodes::NetworkNode node = m_parts.nodes->currentNetworkNode();
  const std::int32_t strategy = m_acceleration.NetworkVpnStrategy.load();
  tunnel::TunnelObserver observer =
      m_core.observer([this, start](const tunnel::TunnelEvent& event) { onTunnelEvent(start, event); });
  work([this, start, node, strategy, observer = std::move(observer)](std::stop_token) mutable {
    if (start != m_start.load()) return;
    m_parts.dialler->HangUpTunnel();
    const tunnel::VpnEntryRequest request =
        m_parts.services.dialRequest ? m_parts.services.dialRequest(node, strategy) : tunnel::VpnEntryRequest{};
    const tunnel::ConnectResult result = m_parts.dialler->ConnectTunnel(request, std::move(observer));
    post([this, start, result] { onConnectResult(start, result); });
  });
}

void NetworkSession::onConnectResult(std::uint64_t start, const tunnel::ConnectResult& result) {
  if (start != m_start.load()) return;
  if (result.underWay) {
    // The stop faces, still disabled until the dial ends one way or the other.
    m_view.stopFaces = true;
    status(text::gbk("正在连接服务器..."));
    publish();
    return;
  }
  ++m_start;
  m_view.state = NetworkSessionState::Off;
  status(text::gbk("创建连接失败：") + result.errorText);
  // The domestic routes of a refused foreign start go as after any other failure.
  if (m_foreignStart) restoreRoutes();
  m_foreignStart = false;
  showButton(tunnel::NetworkButton::Start);
  publish();
}

void NetworkSession::onTunnelEvent(std::uint64_t start, const tunnel::TunnelEvent& event) {
  if (start != m_start.load()) return;
  switch (event.kind) {
    case tunnel::TunnelEvent::Kind::Up:
      m_connected = true;  // now, so that a link down reported right after it counts as lost
      work([this, start, address = m_parts.nodes->currentNetworkNode().address](std::stop_token) {
        const int latency = m_parts.services.probe ? m_parts.services.probe(address) : 0;
        post([this, start, latency] { onConnected(start, latency); });
      });
      break;
    case tunnel::TunnelEvent::Kind::Down:
      if (event.error) {
        fail(event.error->text());
      } else if (m_connected) {
        // The facility says the link is down without our hang-up: after Up that is a lost tunnel.
        fail(tunnel::DialError{kLinkLostCode, event.stepText}.text());
      }
      break;
    case tunnel::TunnelEvent::Kind::Connecting:
      break;
  }
}

void NetworkSession::onConnected(std::uint64_t start, int latencyMs) {
  if (start != m_start.load()) return;
  const nodes::NetworkNode node = m_parts.nodes->currentNetworkNode();
  m_view.state = NetworkSessionState::On;
  m_view.latencyMs = latencyMs;
  status(text::gbk("加速成功！ 延迟：") + std::to_string(latencyMs));
  showButton(tunnel::NetworkButton::Stop);
  m_acceleration.NetworkMode.store(tunnel::NetworkMode::Tunnel);
  m_view.trayTip = text::gbk("加速成功！ 加速线路：") + node.name;
  publish();
  if (m_intervalText != "0" && !m_loopRunning) {
    m_loopRunning = true;
    scheduleNodeChange();
  }
  if (m_parts.services.tunnelAddress) postAfter(m_parts.watchIntervalMs, [this, start] { watch(start, false); });
}

void NetworkSession::fail(const std::string& reason) {
  ++m_start;
  m_connected = false;
  m_view.stopFaces = false;
  m_acceleration.NetworkMode.store(tunnel::NetworkMode::Off);
  m_view.state = NetworkSessionState::Off;
  status(text::gbk("连接失败：") + reason);
  m_parts.dialler->HangUpTunnel();
  restoreRoutes();
  m_foreignStart = false;
  showButton(tunnel::NetworkButton::Start);
  publish();
  log::warning("network", "network acceleration ended: " + text::gbkToUtf8(reason));
}

void NetworkSession::stop() {
  if (m_acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel) {
    ++m_start;  // the dial, its probe and its watch belong to the start that ends here
    m_connected = false;
    m_parts.dialler->HangUpTunnel();
    restoreRoutes();
    m_foreignStart = false;
    showButton(tunnel::NetworkButton::Start);
    m_acceleration.NetworkMode.store(tunnel::NetworkMode::Off);
    m_view.state = NetworkSessionState::Off;
  } else if (m_parts.stopProgramProxy) {
    m_parts.stopProgramProxy();
  }
  status(text::gbk("已断开代理。"));
  publish();
}

void NetworkSession::restoreRoutes() {
  // The hang-up returns at once, while the tunnel's end (pppd putting the gateway's default route
  // back, the interface going) takes its time: the delete list, and any start queued behind it,
  // wait for the interface to go, so that nobody reads the main table half restored. It runs even
  // when the program ends right after the stop.
  const bool queued = m_core.work(
      [this](std::stop_token stop) {
        const tunnel::NetworkTunnelServices& services = m_parts.services;
        if (services.tunnelAddress) {
          const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_parts.hangUpWaitMs);
          while (!stop.stop_requested() && !services.tunnelAddress().empty()) {
            if (std::chrono::steady_clock::now() > end) {
              log::warning("network", "the tunnel's interface is still there after the hang-up");
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kHangUpPollMs));
          }
        }
        if (services.applyRouteFile) services.applyRouteFile(tunnel::kForeignDeleteRouteFile);
      },
      /*essential=*/true);
  if (!queued && m_parts.services.applyRouteFile) m_parts.services.applyRouteFile(tunnel::kForeignDeleteRouteFile);
}

// The link watch, a timer of the strand while the tunnel of `start` is up. A link whose interface is
// not found by address yet (still coming up) is not lost; its loss may also reach us from the
// facility. Only an interface that was there and has gone is lost.
void NetworkSession::watch(std::uint64_t start, bool seen) {
  if (start != m_start.load()) return;
  work([this, start, seen](std::stop_token) {
    const bool present = !m_parts.services.tunnelAddress().empty();
    std::string message;
    if (seen && !present) {
      message =
          m_parts.dialler->facility().errorString(static_cast<int>(kLinkLostCode)).value_or(text::gbk("隧道已断开"));
    }
    post([this, start, seen, present, message] {
      if (start != m_start.load()) return;
      if (seen && !present) {
        fail(tunnel::DialError{kLinkLostCode, message}.text());
        return;
      }
      postAfter(m_parts.watchIntervalMs, [this, start, seen, present] { watch(start, seen || present); });
    });
  });
}

void NetworkSession::scheduleNodeChange() {
  const std::int64_t minutes = text::LeadingInteger(m_intervalText);
  postAfter(NodeChangeDelayMs(minutes), [this] { changeNode(); });
}

// The automatic node change, a timer of the strand: stop, another dial-up line, start.
void NetworkSession::changeNode() {
  if (m_acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel) {
    ToggleNetworkAcceleration();  // stop: hang-up, delete list, "已断开代理。"
    if (m_parts.random != nullptr) {
      if (const auto node = nodes::PickDialupNode(*m_parts.nodes, *m_parts.random)) {
        m_view.nodeName = node->name;
        ++m_view.nodeId;
        status(text::gbk("当前节点：") + node->name);
        publish();
      }
    }
    ToggleNetworkAcceleration();  // start with the picked line, behind the stop on the worker
  }
  if (m_acceleration.NetworkMode.load() != tunnel::NetworkMode::Off) {
    scheduleNodeChange();
  } else {
    m_loopRunning = false;  // the next connection starts it again
  }
}

}  // namespace lanshu::session
