#pragma once
// The game acceleration session: the dial of the current game node with the game's routes, the
// success with its live latency and elapsed time, the restart when the tunnel is lost, the way
// back and the IPsec repair of the way back. A state machine that knows no window: it publishes a
// GameSessionView after every change, and the game page (or lanshu-cli) shows it.
//
// States and what moves them (everything else a state receives is dropped):
//   NotAccelerating --start--> Preparing --routes stored, dial under way--> Dialling --up--> Optimising
//   Optimising --1 s pause and the probe--> Accelerated
//   Preparing / Dialling / Optimising --refused or failed dial--> Error
//   any --stop, the way back--> NotAccelerating;  Accelerated --tunnel lost--> NotAccelerating,
//   and 1 s later --start--> Preparing
// A way back while Preparing leaves the start's dial going (the page shows the game again, and a
// connection that follows still succeeds); a way back in any later state ends the start, so that
// a late notification or a late end of the optimising pause finds nothing to finish.
//
// Threads: the session runs on one strand, its SessionHost (the UI thread in the window, the
// event loop of lanshu-cli, the test's thread with a clock the test moves): every public method
// is called there and every view is published there. The blocking steps (route list download,
// dial, route batch, probe, repair) run one after the other on the session's own worker thread and
// post their results back to the strand; the dialler's notifications are posted there too. The
// one-second tick is a timer of the strand. A result of an earlier start is dropped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/game_session_view.h"
#include "session/link_quality.h"
#include "session/session_core.h"
#include "session/session_controls.h"
#include "session/session_host.h"
#include "tunnel/acceleration_state.h"
#include "tunnel/dial.h"
#include "tunnel/game_tunnel_services.h"
#include "tunnel/ipsec_repair.h"

namespace lanshu::session {

// What one start accelerates, copied when the start button is clicked (GBK texts).
struct GameSessionTarget {
  std::string nodeName;
  std::string serverAddress;
  std::string userName;
  std::string key;           // the node's pre-shared key: never logged
  std::string routeListUrl;  // the game's route list
  std::string iconBytes;     // the game's icon as downloaded (empty: none)
};

// Everything the session works with. Functions left empty do nothing (or answer "nothing").
struct GameSessionParts {
  SessionHost* host = nullptr;  // the strand and its clock
  // The client's dialler (ConnectTunnel / HangUpTunnel) and acceleration state
  // (GameAccelerationActive, ElapsedSeconds).
  tunnel::Dialler* dialler = nullptr;
  tunnel::AccelerationState* acceleration = nullptr;
  // The request, the route list, the tunnel address and the probe.
  tunnel::GameTunnelServices services;
  // One optimisation figure from 90 to 99; empty: a generator seeded from the clock.
  std::function<int()> barValue;
  // The mode text of the selected mode ("" when none: the page keeps its text).
  std::function<std::string()> modeText;
  // The repair of error 789; nullptr when this build has none (the caption still offers it).
  tunnel::IpsecRepairActions* repair = nullptr;
};

// The caption of the way back after a failed dial: "修复789错误" when the failure's text holds
// "789", else "返回更换节点" when it holds "809", else "返回游戏界面" (GBK).
std::string ReturnCaptionFor(const tunnel::DialError& error);

class GameSession final : public GameSessionControl {
 public:

  explicit GameSession(GameSessionParts parts);
  // Joins the session's worker and cuts the dial observer off (the core, its last member); a
  // notification that arrives later does nothing. The dial itself is the owner's to end. On the strand.
  ~GameSession() override = default;
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // Every published view goes to `listener`, the current one at once. On the strand.
  void subscribe(ViewListener listener) override { m_core.subscribe(std::move(listener), m_view); }
  const GameSessionView& view() const override { return m_view; }

  // The start button: the route list, then the dial.
  void startGameAcceleration(const GameSessionTarget& target) override;
  // The stop button, the tray and a lost tunnel: hang-up, the game's page, not active.
  void StopGameAcceleration() override;
  // The game part of the tray's "停止加速": false when no game acceleration is active.
  bool stopFromTray() override;
  // The way back: the repair when the caption offers it, then back to the game's page.
  void OnReturnClicked() override;

  std::string returnCaption() const { return m_view.returnCaption; }  // GBK
  bool repairRunning() const { return m_repairRunning; }
  int probesInFlight() const { return m_probeInFlight ? 1 : 0; }
  // Steps of the worker queued or running.
  int workersRunning() const { return m_core.busy(); }
  // The exit clean-up: the worker stops and is joined; nothing starts later.
  void stopWorkers() override { m_core.stopWorker(); }

 private:
  void onRoutesFetched(std::uint64_t start, bool stored);
  void onConnectResult(std::uint64_t start, const tunnel::ConnectResult& result);
  void onTunnelEvent(std::uint64_t start, const tunnel::TunnelEvent& event);
  void onOptimised(std::uint64_t start, int latencyMs);
  void tick(std::uint64_t start);
  void onProbeResult(std::uint64_t start, int latencyMs, const std::string& tunnelAddress);
  void onTunnelLost();
  void showStartError(const std::string& text);
  void finishReturn();
  void enter(GameSessionState state);
  void publish() { m_core.publish(m_view); }
  bool followsDial() const;  // the current start's dial still counts (see the way back)
  void post(std::function<void()> step) { m_core.post(std::move(step)); }
  void postAfter(int ms, std::function<void()> step) { m_core.postAfter(ms, std::move(step)); }
  void work(std::function<void(std::stop_token)> job) { m_core.work(std::move(job)); }

  GameSessionParts m_parts;
  std::atomic<std::uint64_t> m_start{0};  // one per start; a stop or a way back ends it
  GameSessionView m_view;
  GameSessionTarget m_target;
  bool m_returnedWhilePreparing = false;
  bool m_probeInFlight = false;
  bool m_repairRunning = false;
  LinkQualityMeter m_quality;  // the probes of the current success
  SessionCore<GameSessionView> m_core{*m_parts.host, "game-session"};  // last member: joined first
};

}  // namespace lanshu::session
