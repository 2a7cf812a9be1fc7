#pragma once
// The network session of the service, driven from the front end: the toggle reads the selected
// mode, strategy and node as the in-process session does and hands the tunnel modes to the
// service, with the dial-up lines and the interval of the automatic node change; "指定程序" stays
// here (the user's proxy tool, no tunnel). The service's views set the front end's mirrors
// (networkButton, NetworkMode) as the in-process session sets them, so that the tray and the
// other pages keep reading them there.
//
// Threads: the front end's strand runs every public method and publishes every view; the program
// proxy's start runs on the session's worker.

#include <functional>
#include <memory>
#include <string>

#include "client/service_connection.h"
#include "nodes/current_nodes.h"
#include "session/session_controls.h"
#include "session/session_core.h"
#include "tunnel/acceleration_state.h"

namespace lanshu::client {

struct RemoteNetworkSessionParts {
  session::SessionHost* host = nullptr;     // the front end's strand
  ServiceConnection* connection = nullptr;  // connected, outlives the session
  tunnel::AccelerationState* acceleration = nullptr;
  nodes::CurrentNodes* nodes = nullptr;  // the current network node and the kept list text
  // The program proxy's start (on the session's worker) and stop, for "指定程序".
  std::function<void()> startProgramProxy;
  std::function<void()> stopProgramProxy;
};

// The dial-up lines of a network list text (as CurrentNodes keeps it), for the service's draw.
std::vector<protocol::DialupNode> DialupNodesOf(const std::string& listText);

class RemoteNetworkSession final : public session::NetworkSessionControl {
 public:
  explicit RemoteNetworkSession(RemoteNetworkSessionParts parts);
  ~RemoteNetworkSession() override;
  RemoteNetworkSession(const RemoteNetworkSession&) = delete;
  RemoteNetworkSession& operator=(const RemoteNetworkSession&) = delete;

  void subscribe(ViewListener listener) override { m_core.subscribe(std::move(listener), m_view); }
  const session::NetworkSessionView& view() const override { return m_view; }
  void ToggleNetworkAcceleration() override;
  bool stopFromTray() override;
  // Read at each start: the service runs the node change with the text given then.
  void setAutoChangeInterval(std::string gbkText) override { m_intervalText = std::move(gbkText); }
  std::string autoChangeInterval() const override { return m_intervalText; }
  void stopWorkers() override { m_core.stopWorker(); }

  int workersRunning() const { return m_core.busy(); }

 private:
  void start();
  void stop();
  void onView(const session::NetworkSessionView& view);
  void onLost();
  void failStart(const std::string& gbkText);
  void status(const std::string& gbkText);
  void showButton(tunnel::NetworkButton face);
  void publish() { m_core.publish(m_view); }

  RemoteNetworkSessionParts m_parts;
  tunnel::AccelerationState& m_acceleration;
  session::NetworkSessionView m_view;
  std::string m_intervalText = "0";
  bool m_tunnelRequested = false;                                // the service runs (or starts) our tunnel
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // read on the strand
  session::SessionCore<session::NetworkSessionView> m_core{*m_parts.host, "remote-network"};  // last member
};

}  // namespace lanshu::client
