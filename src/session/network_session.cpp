#include "session/network_session.h"

#include <condition_variable>

#include "base/log.h"
#include "nodes/dialup_pick.h"
#include "text/gbk.h"
#include "text/leading_integer.h"
#include "tunnel/network_button.h"
#include "tunnel/route_files.h"

namespace lanshu::session {
namespace {

constexpr const char* kStatusLine = "标签_网络节点";
constexpr const char* kTrayIcon = "托盘图标";
// The RAS-style code of a connection the other end (or the machine) closed after it was up.
constexpr int kLinkLostCode = 629;

void stoppableWait(int ms, std::stop_token stop) {
  if (ms <= 0) return;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

}  // namespace

// The dial observer's way into the session: closed by the destructor, so that a notification that
// arrives while the session goes does nothing.
struct NetworkSession::Gate {
  std::mutex mutex;
  NetworkSession* session = nullptr;
};

NetworkSessionParts ClientNetworkSessionParts(ClientState& state, port::WindowPort& port, base::Workers& workers,
                                              Random& random, const tunnel::NetworkTunnelServices& services) {
  NetworkSessionParts parts;
  parts.port = &port;
  parts.dialler = &state.dialler;
  parts.nodes = &state.nodes;
  parts.acceleration = &state.acceleration;
  parts.workers = &workers;
  parts.random = &random;
  parts.dialRequest = services.dialRequest;
  parts.writeForeignRouteFiles = services.writeForeignRouteFiles;
  parts.applyRouteFile = services.applyRouteFile;
  parts.probe = services.probe;
  parts.tunnelAddress = services.tunnelAddress;
  return parts;
}

NetworkSession::NetworkSession(NetworkSessionParts parts)
    : m_parts(std::move(parts)),
      m_port(*m_parts.port),
      m_acceleration(*m_parts.acceleration),
      m_gate(std::make_shared<Gate>()) {
  m_gate->session = this;
  if (!m_parts.wait) m_parts.wait = stoppableWait;
}

NetworkSession::~NetworkSession() {
  std::lock_guard lock(m_gate->mutex);
  m_gate->session = nullptr;
}

void NetworkSession::status(const std::string& gbkText) {
  m_port.setText(kStatusLine, gbkText);
  if (m_parts.statusChanged) m_parts.statusChanged(gbkText);
}

void NetworkSession::setAutoChangeInterval(std::string gbkText) {
  std::lock_guard lock(m_intervalMutex);
  m_intervalText = std::move(gbkText);
}

std::string NetworkSession::autoChangeInterval() const {
  std::lock_guard lock(m_intervalMutex);
  return m_intervalText;
}

bool NetworkSession::isCurrent(std::uint64_t generation) const { return m_generation.load() == generation; }

bool NetworkSession::foreignSelected() const {
  return m_acceleration.selectedNetworkMode.load() != tunnel::NetworkModeButton::Global;
}

// UI thread or the node-change worker.
void NetworkSession::ToggleNetworkAcceleration() {
  const tunnel::NetworkButton face = m_acceleration.networkButton.load();
  if (face == tunnel::NetworkButton::Busy) return;  // disabled: the click has no effect
  if (face == tunnel::NetworkButton::Start) {
    if (m_starting.load()) return;  // the foreign routes of a start are still being written
    const nodes::NetworkNode node = m_parts.nodes->currentNetworkNode();
    if (node.address.empty()) {
      m_port.messageBox(text::gbk("请选择节点"), "");
      return;
    }
    const std::uint64_t generation = ++m_generation;
    m_starting.store(true);
    const bool program = m_acceleration.selectedNetworkMode.load() == tunnel::NetworkModeButton::Program;
    const bool started = m_parts.workers->start("network-start", [this, generation, program](std::stop_token) {
      if (program) {
        if (m_parts.startProgramProxy) m_parts.startProgramProxy();
      } else {
        StartNetworkAcceleration(generation);
      }
      m_starting.store(false);
    });
    if (!started) m_starting.store(false);
    return;
  }
  stop();
}

bool NetworkSession::stopFromTray() {
  if (m_acceleration.networkButton.load() != tunnel::NetworkButton::Stop) return false;
  ToggleNetworkAcceleration();
  return true;
}

void NetworkSession::stop() {
  std::lock_guard lock(m_mutex);
  if (m_acceleration.NetworkMode.load() == 1) {
    ++m_generation;  // the dial and its watch belong to the start that ends here
    m_connected.store(false);
    m_parts.dialler->HangUpTunnel();
    if (m_parts.applyRouteFile) m_parts.applyRouteFile(tunnel::kForeignDeleteRouteFile);
    tunnel::ShowNetworkButton(m_acceleration, m_port, tunnel::NetworkButton::Start);
    m_acceleration.NetworkMode.store(0);
  } else if (m_parts.stopProgramProxy) {
    m_parts.stopProgramProxy();
  }
  status(text::gbk("已断开代理。"));
}

// Runs on the "network-start" worker.
void NetworkSession::StartNetworkAcceleration(std::uint64_t generation) {
  if (foreignSelected()) {
    if (!m_parts.writeForeignRouteFiles || !m_parts.writeForeignRouteFiles()) {
      status(text::gbk("连接失败：写路由表失败！"));
      return;
    }
    // The domestic blocks go through the local gateway before the tunnel takes the default route.
    if (m_parts.applyRouteFile) m_parts.applyRouteFile(tunnel::kForeignAddRouteFile);
  }
  std::lock_guard lock(m_mutex);
  if (!isCurrent(generation)) return;
  tunnel::ShowNetworkButton(m_acceleration, m_port, tunnel::NetworkButton::Busy);
  m_parts.dialler->HangUpTunnel();
  const nodes::NetworkNode node = m_parts.nodes->currentNetworkNode();
  const tunnel::VpnEntryRequest request = m_parts.dialRequest(node, m_acceleration.NetworkVpnStrategy.load());
  std::weak_ptr<Gate> gate = m_gate;
  m_connected.store(false);
  const tunnel::ConnectResult result =
      m_parts.dialler->ConnectTunnel(request, [gate, generation](const std::string& text, tunnel::DialState state) {
        const auto open = gate.lock();
        if (!open) return;
        std::lock_guard gateLock(open->mutex);
        if (open->session) open->session->OnNetworkDialEvent(generation, text, state);
      });
  if (result.underWay) {
    // The stop faces, still disabled until the dial ends one way or the other.
    m_port.setPicture(tunnel::kStartProxyButton, tunnel::kStopProxyPicture);
    status(text::gbk("正在连接服务器..."));
    return;
  }
  status(text::gbk("创建连接失败：") + result.errorText);
  tunnel::ShowNetworkButton(m_acceleration, m_port, tunnel::NetworkButton::Start);
}

// Runs on the dialler's notification thread. What follows Connected and Failed (the probe, the
// hang-up, the routes) runs on a worker: the facility's thread may be the one that carries the link
// (the demo tunnel answers the probe there), and a hang-up from it would wait for itself.
void NetworkSession::OnNetworkDialEvent(std::uint64_t generation, const std::string& text, tunnel::DialState state) {
  if (!isCurrent(generation)) return;
  switch (state) {
    case tunnel::DialState::Connected:
      m_connected.store(true);  // now, so that a link down reported right after it counts as lost
      m_parts.workers->start("network-connected", [this, generation](std::stop_token) { onConnected(generation); });
      break;
    case tunnel::DialState::Failed:
      m_parts.workers->start("network-failed", [this, generation, text](std::stop_token) { fail(generation, text); });
      break;
    case tunnel::DialState::Idle:
      // The facility says the link is down without our hang-up: after Connected that is a lost
      // tunnel, not a quiet end.
      if (m_connected.load()) {
        m_parts.workers->start("network-failed", [this, generation, text](std::stop_token) {
          fail(generation, std::to_string(kLinkLostCode) + "|" + text);
        });
      }
      break;
    case tunnel::DialState::Progress:
      break;
  }
}

// Runs on a "network-connected" worker.
void NetworkSession::onConnected(std::uint64_t generation) {
  const nodes::NetworkNode node = m_parts.nodes->currentNetworkNode();
  const int latency = m_parts.probe ? m_parts.probe(node.address) : 0;
  {
    std::lock_guard lock(m_mutex);
    if (!isCurrent(generation)) return;
    status(text::gbk("加速成功！ 延迟：") + std::to_string(latency));
    tunnel::ShowNetworkButton(m_acceleration, m_port, tunnel::NetworkButton::Stop);
    m_acceleration.NetworkMode.store(1);
    m_connected.store(true);
  }
  if (autoChangeInterval() != "0" && !m_loopRunning.exchange(true)) {
    if (!m_parts.workers->start("node-change", [this](std::stop_token stop) { AutoNodeChange(stop); })) {
      m_loopRunning.store(false);
    }
  }
  m_port.setText(kTrayIcon, text::gbk("加速成功！ 加速线路：") + node.name);
  if (m_parts.tunnelAddress) {
    m_parts.workers->start("network-watch", [this, generation](std::stop_token stop) { watchLink(generation, stop); });
  }
}

// A "network-failed" worker, or the link watch.
void NetworkSession::fail(std::uint64_t generation, const std::string& reason) {
  std::lock_guard lock(m_mutex);
  if (!isCurrent(generation)) return;
  ++m_generation;
  m_connected.store(false);
  m_port.setPicture(tunnel::kStartProxyButton, tunnel::kStartProxyPicture);
  m_acceleration.NetworkMode.store(0);
  status(text::gbk("连接失败：") + reason);
  m_parts.dialler->HangUpTunnel();
  if (m_parts.applyRouteFile) m_parts.applyRouteFile(tunnel::kForeignDeleteRouteFile);
  tunnel::ShowNetworkButton(m_acceleration, m_port, tunnel::NetworkButton::Start);
  log::warning("network", "network acceleration ended: " + text::gbkToUtf8(reason));
}

// Runs on the "network-watch" worker while the tunnel of `generation` is up.
// A link without an interface of its own (IKEv2 on Linux: XFRM policies, no "lanshu") is never
// found by address, and its loss reaches us from the facility; only an interface that was there
// and has gone is a lost link.
void NetworkSession::watchLink(std::uint64_t generation, std::stop_token stop) {
  bool seen = false;
  while (!stop.stop_requested() && isCurrent(generation)) {
    m_parts.wait(m_parts.watchIntervalMs, stop);
    if (stop.stop_requested() || !isCurrent(generation)) return;
    const bool present = !m_parts.tunnelAddress().empty();
    seen = seen || present;
    if (seen && !present) {
      const auto message = m_parts.dialler->facility().errorString(kLinkLostCode);
      fail(generation, std::to_string(kLinkLostCode) + "|" + message.value_or(text::gbk("隧道已断开")));
      return;
    }
  }
}

// Runs on the "node-change" worker; the loop flag is already set.
void NetworkSession::AutoNodeChange(std::stop_token stop) {
  do {
    const int minutes = text::LeadingInteger(autoChangeInterval());
    m_parts.wait(minutes * 60000, stop);
    if (stop.stop_requested()) break;
    if (m_acceleration.NetworkMode.load() == 1) {
      ToggleNetworkAcceleration();  // stop: hang-up, delete list, "已断开代理。"
      if (const auto node = m_parts.random ? nodes::PickDialupNode(*m_parts.nodes, *m_parts.random) : std::nullopt) {
        m_port.setText("标签_网络节点", text::gbk("当前节点：") + node->name);
        m_port.setText("标签_网络节点名称", node->name);
      }
      ToggleNetworkAcceleration();  // start with the drawn line
    }
  } while (!stop.stop_requested() &&
           (m_acceleration.NetworkMode.load() == 1 || m_acceleration.NetworkMode.load() == 2));
  m_loopRunning.store(false);
}

}  // namespace lanshu::session
