#pragma once
// The network acceleration session: the whole machine through the tunnel ("全局加速"), or all but
// the domestic address blocks ("国外加速"), started and stopped by the one toggle 超级按钮_启动代理 of
// the network page; and the automatic node change that stops it, draws another dial-up line and
// starts it again every n minutes.
//
// A lost tunnel is a failure here: when the facility reports the link down after it connected, or
// the tunnel's interface disappears, the page says "连接失败：" with the reason, the delete list is
// applied and the toggle is back on start, instead of a success text over a machine whose default
// route is gone.
//
// Threads:
// - ToggleNetworkAcceleration: the UI thread (click, tray) or the node-change worker.
// - StartNetworkAcceleration: a worker of its own ("network-start").
// - OnNetworkDialEvent: the dialler's notification thread; it hands Connected and Failed to a worker
//   ("network-connected", "network-failed") so that the facility's thread is never held.
// - The link watch ("network-watch") and AutoNodeChange ("node-change"): workers of their own.
// All workers belong to the program's base::Workers, which joins them before this object goes;
// each checks its stop token between steps. The session's words are atomics or guarded by m_mutex;
// port writes from any thread reach the window in the order they were made.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "base/random.h"
#include "base/workers.h"
#include "nodes/current_nodes.h"
#include "port/window_port.h"
#include "session/client_state.h"
#include "tunnel/acceleration_state.h"
#include "tunnel/dial.h"
#include "tunnel/network_tunnel_services.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::session {

// Everything the session works with; functions left empty do nothing (or answer "nothing").
struct NetworkSessionParts {
  port::WindowPort* port = nullptr;
  tunnel::Dialler* dialler = nullptr;
  nodes::CurrentNodes* nodes = nullptr;
  tunnel::AccelerationState* acceleration = nullptr;
  base::Workers* workers = nullptr;
  Random* random = nullptr;  // the node change's draw
  // The network dial-up request for the current node and strategy.
  std::function<tunnel::VpnEntryRequest(const nodes::NetworkNode&, std::int32_t strategy)> dialRequest;
  // WriteForeignRouteFiles into the private folder; false when the add list could not be written.
  std::function<bool()> writeForeignRouteFiles;
  // ApplyRouteFile of one of the route files in the private folder, by name.
  std::function<void(const std::string& fileName)> applyRouteFile;
  // ProbeNode: latency in ms, 0 for no answer.
  std::function<int(const std::string& address)> probe;
  // TunnelAddress of the entry: "" once its interface is gone.
  std::function<std::string()> tunnelAddress;
  // The program proxy's start (run on the start worker) and stop, for "指定程序".
  std::function<void()> startProgramProxy;
  std::function<void()> stopProgramProxy;
  // The node change's wait (n x 60000 ms); returns early when the token asks to stop. Empty: a
  // plain stoppable wait.
  std::function<void(int ms, std::stop_token)> wait;
  // How often the link watch looks for the tunnel's interface.
  int watchIntervalMs = 1000;
  // Told of every status-line text (lanshu-cli prints them); any thread, must not block.
  std::function<void(const std::string& gbkText)> statusChanged;
};

// The parts that the window and `lanshu-cli network` fill alike: the client's state, the port,
// the workers, the random source and the tunnel services. The program proxy, the wait and
// statusChanged stay the caller's.
NetworkSessionParts ClientNetworkSessionParts(ClientState& state, port::WindowPort& port, base::Workers& workers,
                                              Random& random, const tunnel::NetworkTunnelServices& services);

class NetworkSession {
 public:
  explicit NetworkSession(NetworkSessionParts parts);
  // Cuts the dial observer off; the workers are the program's and are joined by their owner first.
  ~NetworkSession();
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  // The click of 超级按钮_启动代理 (also the tray's "停止加速" and the node change). A click while
  // the button is disabled does nothing.
  void ToggleNetworkAcceleration();
  // The network part of the tray's "停止加速": false when nothing of the network page runs.
  bool stopFromTray();

  // The text of 编辑框_自动IP间隔 as the user leaves it ("0" initially, not stored): the node
  // change's interval in minutes, read each time it is needed. Any thread.
  void setAutoChangeInterval(std::string gbkText);
  std::string autoChangeInterval() const;

  bool loopRunning() const { return m_loopRunning.load(); }

 private:
  struct Gate;

  void StartNetworkAcceleration(std::uint64_t generation);
  void OnNetworkDialEvent(std::uint64_t generation, const std::string& text, tunnel::DialState state);
  void onConnected(std::uint64_t generation);
  void fail(std::uint64_t generation, const std::string& reason);
  void stop();
  void watchLink(std::uint64_t generation, std::stop_token stop);
  void AutoNodeChange(std::stop_token stop);
  void status(const std::string& gbkText);
  bool isCurrent(std::uint64_t generation) const;
  bool foreignSelected() const;

  NetworkSessionParts m_parts;
  port::WindowPort& m_port;
  tunnel::AccelerationState& m_acceleration;
  std::shared_ptr<Gate> m_gate;
  mutable std::mutex m_mutex;                  // orders a start, a stop and a failure against each other
  std::atomic<std::uint64_t> m_generation{0};  // one per start; a stop or a failure ends it
  std::atomic<bool> m_starting{false};         // a start worker runs
  std::atomic<bool> m_connected{false};        // the current start reached Connected
  std::atomic<bool> m_loopRunning{false};      // the automatic node change's loop flag
  mutable std::mutex m_intervalMutex;
  std::string m_intervalText = "0";
};

}  // namespace lanshu::session
