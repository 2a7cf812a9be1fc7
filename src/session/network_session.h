#pragma once
// The network acceleration session: the whole machine through the tunnel ("全局加速"), or all but
// the domestic address blocks ("国外加速"), started and stopped by the one toggle of
// the network page; and the automatic node change that stops it, draws another dial-up line and
// starts it again every n minutes.
//
// A lost tunnel is a failure here: when the facility reports the link down after it connected, or
// the tunnel's interface disappears, the page says "连接失败：" with the reason, the delete list is
// applied and the toggle is back on start, instead of a success text over a machine whose default
// route is gone.
//
// States: Off --toggle--> Starting --up and probed--> On --toggle, tray, node change--> Off;
// Starting --refused or failed dial--> Off; On --lost link--> Off. A stop (and a failure) ends only
// once the tunnel's interface is gone and the delete list is applied: the next start's steps queue
// behind it on the session's worker, so a start never reads a routing table that a stop is still
// putting back.
//
// Threads: one strand (SessionHost) runs every public method, every posted step and the timers (the
// link watch, the node change); the blocking steps (route files, dial, probes, hang-up waits) run
// in order on the session's own worker; the dialler's notifications are posted to the strand.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/random.h"
#include "nodes/current_nodes.h"
#include "session/client_state.h"
#include "session/network_session_view.h"
#include "session/session_core.h"
#include "session/session_controls.h"
#include "session/session_host.h"
#include "tunnel/acceleration_state.h"
#include "tunnel/dial.h"
#include "tunnel/network_tunnel_services.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::session {

// Everything the session works with; functions left empty do nothing (or answer "nothing").
struct NetworkSessionParts {
  SessionHost* host = nullptr;  // the strand and its clock
  tunnel::Dialler* dialler = nullptr;
  nodes::CurrentNodes* nodes = nullptr;
  tunnel::AccelerationState* acceleration = nullptr;
  Random* random = nullptr;  // the automatic node change's pick
  // The dial request, the foreign route files and their application, the probe, the tunnel's address.
  tunnel::NetworkTunnelServices services;
  // The program proxy's start (run on the session's worker) and stop, for "指定程序".
  std::function<void()> startProgramProxy;
  std::function<void()> stopProgramProxy;
  // How often the link watch looks for the tunnel's interface.
  int watchIntervalMs = 1000;
  // How long a stop waits for the tunnel's interface to go before it restores the routes.
  int hangUpWaitMs = 5000;
};

// The parts that the window and `lanshu-cli network` fill alike: the client's state, the strand,
// the random source and the tunnel services. The program proxy stays the caller's.
NetworkSessionParts ClientNetworkSessionParts(ClientState& state, SessionHost& host, Random& random,
                                              const tunnel::NetworkTunnelServices& services);

// The automatic node change's wait: `minutes` (any count the box holds) in milliseconds, in 64 bits.
std::int64_t NodeChangeDelayMs(std::int64_t minutes);

class NetworkSession final : public NetworkSessionControl {
 public:

  explicit NetworkSession(NetworkSessionParts parts);
  // Joins the session's worker and cuts the dial observer off (the core, its last member). On the
  // strand.
  ~NetworkSession() override = default;
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  void subscribe(ViewListener listener) override { m_core.subscribe(std::move(listener), m_view); }
  const NetworkSessionView& view() const override { return m_view; }

  // The toggle (also the tray's "停止加速" and the node change). A click while it is busy does nothing.
  void ToggleNetworkAcceleration() override;
  // The network part of the tray's "停止加速": false when nothing of the network page runs.
  bool stopFromTray() override;

  // The text of the interval box as the user leaves it ("0" initially, not stored): the node
  // change's interval in minutes, read each time it is needed.
  void setAutoChangeInterval(std::string gbkText) override { m_intervalText = std::move(gbkText); }
  std::string autoChangeInterval() const override { return m_intervalText; }

  bool loopRunning() const { return m_loopRunning; }
  int workersRunning() const { return m_core.busy(); }
  void stopWorkers() override { m_core.stopWorker(); }

 private:
  void start();
  void stop();
  void dial(std::uint64_t start);
  void onConnectResult(std::uint64_t start, const tunnel::ConnectResult& result);
  void onTunnelEvent(std::uint64_t start, const tunnel::TunnelEvent& event);
  void onConnected(std::uint64_t start, int latencyMs);
  void fail(const std::string& reason);
  void watch(std::uint64_t start, bool seen);
  void scheduleNodeChange();
  void changeNode();
  void restoreRoutes();  // the delete list, on the worker after the ones queued before
  void showButton(tunnel::NetworkButton face);
  void status(const std::string& gbkText);
  bool foreignSelected() const;
  void publish() { m_core.publish(m_view); }
  void post(std::function<void()> step) { m_core.post(std::move(step)); }
  void postAfter(std::int64_t ms, std::function<void()> step) { m_core.postAfter(ms, std::move(step)); }
  void work(std::function<void(std::stop_token)> job) { m_core.work(std::move(job)); }

  NetworkSessionParts m_parts;
  tunnel::AccelerationState& m_acceleration;
  std::atomic<std::uint64_t> m_start{0};  // one per start; a stop or a failure ends it
  NetworkSessionView m_view;
  bool m_connected = false;     // the current start reached Up
  bool m_foreignStart = false;  // the current start routed the domestic blocks first
  bool m_loopRunning = false;   // the automatic node change is scheduled
  std::string m_intervalText = "0";
  SessionCore<NetworkSessionView> m_core{*m_parts.host, "network-session"};  // last member: joined first
};

}  // namespace lanshu::session
