/*
 * Drives a network acceleration that runs in a separate service, or runs the program proxy locally
 * when that mode is selected. ToggleNetworkAcceleration reads the shared button face to choose
 * start() or stop(). A tunnel start sends the node, mode, strategy, dial-up lines and change
 * interval, and shows a Busy button until the service's views arrive. onView copies those views
 * and mirrors their button and On/Off state into the shared AccelerationState. A refused start or
 * a lost connection goes through failStart, and m_tunnelRequested tracks whether the service runs
 * a tunnel for this front end.
 */
#include "client/remote_network_session.h"

#include <utility>

#include "base/log.h"
#include "nodes/node_line.h"
#include "text/gbk.h"

namespace lanshu::client {

using session::NetworkSessionState;
using tunnel::NetworkButton;

// Keeps parseable dial-up lines in list order and stops at protocol::kMaxDialupNodes; other lines
// are skipped, so an empty or unmatched text gives an empty vector.
std::vector<protocol::DialupNode> DialupNodesOf(const std::string& listText) {
  std::vector<protocol::DialupNode> lines;
  for (const std::string& line : nodes::cutLinesAtCrLf(listText)) {
    const auto node = nodes::parseNetworkNodeLine(line);
    if (!node || !nodes::isDialupLine(*node)) continue;
    lines.push_back({node->name, node->address, node->userName, node->password});
    if (lines.size() == protocol::kMaxDialupNodes) break;
  }
  return lines;
}

RemoteNetworkSession::RemoteNetworkSession(RemoteNetworkSessionParts parts)
    : m_parts(std::move(parts)), m_acceleration(*m_parts.acceleration) {
  m_parts.connection->addNetworkViewListener([this, alive = m_alive](const session::NetworkSessionView& view) {
    if (*alive) onView(view);
  });
  m_parts.connection->addLostListener([this, alive = m_alive](const std::string&) {
    if (*alive) onLost();
  });
}

RemoteNetworkSession::~RemoteNetworkSession() { *m_alive = false; }

void RemoteNetworkSession::status(const std::string& gbkText) {
  m_view.statusText = gbkText;
  // The id advances with each status, so a repeated text still counts as a new status.
  ++m_view.statusId;
}

void RemoteNetworkSession::showButton(NetworkButton face) {
  m_acceleration.networkButton.store(face);
  m_view.button = face;
  // A Busy face leaves stopFaces as it was; Stop sets it and Start clears it.
  if (face != NetworkButton::Busy) m_view.stopFaces = face == NetworkButton::Stop;
}

void RemoteNetworkSession::ToggleNetworkAcceleration() {
  const NetworkButton face = m_acceleration.networkButton.load();
  if (face == NetworkButton::Busy) return;  // disabled: the click has no effect
  if (face == NetworkButton::Start) {
    // A second click while the service is still starting is ignored.
    if (m_view.state == NetworkSessionState::Starting) return;
    start();
  } else {
    stop();
  }
}

bool RemoteNetworkSession::stopFromTray() {
  if (m_acceleration.networkButton.load() != NetworkButton::Stop) return false;
  ToggleNetworkAcceleration();
  return true;
}

void RemoteNetworkSession::start() {
  const nodes::NetworkNode node = m_parts.nodes->currentNetworkNode();
  if (node.address.empty()) {
    // The notice id is bumped, so the same notice shown twice is still new.
    m_view.notice = {m_view.notice.id + 1, text::gbk("请选择节点"), ""};
    publish();
    return;
  }
  // The program mode never reaches the service: the proxy starts on the worker, and the button and
  // view are left unchanged here.
  if (m_acceleration.selectedNetworkMode.load() == tunnel::NetworkModeButton::Program) {
    m_core.work([start = m_parts.startProgramProxy](std::stop_token) {
      if (start) start();
    });
    return;
  }
  protocol::StartNetwork request;
  request.nodeName = node.name;
  request.serverAddress = node.address;
  request.userName = node.userName;
  request.password = node.password;
  // foreign is true for every selected mode except Global; Program has already returned above.
  request.foreign = m_acceleration.selectedNetworkMode.load() != tunnel::NetworkModeButton::Global;
  request.strategy = m_acceleration.NetworkVpnStrategy.load();
  request.nodes = DialupNodesOf(m_parts.nodes->keptNetworkListText());
  request.changeMinutes = m_intervalText;
  log::info("network", std::string("starting in the service, ") + (request.foreign ? "foreign" : "global") + " mode");
  m_view.state = NetworkSessionState::Starting;
  // Set before the answer, so onView accepts the service's views even while NetworkMode says
  // ProgramProxy.
  m_tunnelRequested = true;
  showButton(NetworkButton::Busy);
  publish();
  m_parts.connection->request(std::move(request), [this, alive = m_alive](const protocol::Answer& answer) {
    if (!*alive || answer.ok) return;
    failStart(text::gbk("连接失败：") + text::utf8ToGbk(answer.message));
  });
}

void RemoteNetworkSession::failStart(const std::string& gbkText) {
  m_tunnelRequested = false;
  m_view.state = NetworkSessionState::Off;
  // Only a tunnel mode is reset; a running program proxy keeps its mode.
  if (m_acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel) {
    m_acceleration.NetworkMode.store(tunnel::NetworkMode::Off);
  }
  status(gbkText);
  showButton(NetworkButton::Start);
  publish();
  log::warning("network", "network acceleration ended: " + text::gbkToUtf8(gbkText));
}

void RemoteNetworkSession::stop() {
  // With a tunnel requested or active, the stop goes to the service and the view follows from its
  // views; otherwise only the local program proxy is stopped.
  if (m_tunnelRequested || m_acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel) {
    // The service hangs up and puts the routes back; its views say so ("已断开代理。").
    m_parts.connection->request(protocol::Stop{});
    return;
  }
  if (m_parts.stopProgramProxy) m_parts.stopProgramProxy();
  status(text::gbk("已断开代理。"));
  publish();
}

void RemoteNetworkSession::onView(const session::NetworkSessionView& view) {
  const NetworkButton face = m_acceleration.networkButton.load();
  // Views of a network session that is not ours (another front end's, before we started) change
  // nothing while the program proxy has the page.
  if (!m_tunnelRequested && m_acceleration.NetworkMode.load() == tunnel::NetworkMode::ProgramProxy) return;
  m_view = view;
  // The shared button is written only when it differs from the view's.
  if (face != view.button) m_acceleration.networkButton.store(view.button);
  switch (view.state) {
    case NetworkSessionState::On:
      m_tunnelRequested = true;
      m_acceleration.NetworkMode.store(tunnel::NetworkMode::Tunnel);
      break;
    case NetworkSessionState::Off:
      m_tunnelRequested = false;
      if (m_acceleration.NetworkMode.load() == tunnel::NetworkMode::Tunnel) {
        m_acceleration.NetworkMode.store(tunnel::NetworkMode::Off);
      }
      break;
    case NetworkSessionState::Starting:
    case NetworkSessionState::Stopping:
      break;
  }
  publish();
}

void RemoteNetworkSession::onLost() {
  // Nothing is shown when no tunnel of ours was requested or running.
  if (!m_tunnelRequested && m_acceleration.NetworkMode.load() != tunnel::NetworkMode::Tunnel) return;
  failStart(text::gbk("连接失败：与加速服务的连接已断开"));
}

}  // namespace lanshu::client
