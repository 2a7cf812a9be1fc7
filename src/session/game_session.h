#pragma once
// The game acceleration session: the accelerating page "加速中", the dial of the current game
// node with the game's routes, the success page "加速成功" with its live latency and elapsed time,
// the restart when the tunnel is lost, the way back and the IPsec repair of the return button.
//
// Threads:
// - UI thread: startGameAcceleration (the click of 超级按钮_开始加速), OnElapsedTick (the timer
//   时钟_游戏加速时长), StopGameAcceleration, StopAccelerationFromTray's game part, OnReturnClicked,
//   and the results the session posts to itself through the SessionHost.
// - A worker per start (StartGameAcceleration), owned by the session and joined by its destructor.
// - OnGameDialEvent on the dialler's notification thread; for Connected it hands the success
//   steps (routes, the 1000 ms pause, the probe) to a worker of the session and returns.
// - A worker per tick for the probe and the tunnel address: at most one at a time, so a tick that
//   finds the last one still running skips its probe; each result is shown as it arrives.
// - The repair's four actions on a worker; its message box and the way back on the UI thread.
// Results that belong to an earlier start (a newer start has begun since) are dropped. The
// session never reads the window: its state, the return button's caption and the elapsed count
// are its own. Port writes from workers arrive on the UI thread in the order they were made.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/workers.h"
#include "port/window_port.h"
#include "session/session_host.h"
#include "tunnel/acceleration_state.h"
#include "tunnel/dial.h"
#include "tunnel/game_tunnel_services.h"
#include "tunnel/ipsec_repair.h"

namespace lanshu::session {

enum class GameSessionState { NotAccelerating, Preparing, Dialling, Optimising, Accelerated, Error };
const char* GameSessionStateName(GameSessionState state);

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
  port::WindowPort* port = nullptr;
  SessionHost* host = nullptr;
  // The client's dialler (ConnectTunnel / HangUpTunnel) and acceleration state
  // (GameAccelerationActive, ElapsedSeconds).
  tunnel::Dialler* dialler = nullptr;
  tunnel::AccelerationState* acceleration = nullptr;
  // The request, the route list, the tunnel address, the probe and the dial thread's wait.
  tunnel::GameTunnelServices services;
  // One optimisation figure from 90 to 99; empty: drawn from a generator seeded from the clock.
  std::function<int()> drawBarValue;
  // The mode text of the first selected mode button ("" when none: the label keeps its text).
  std::function<std::string()> modeText;
  // The repair of error 789; nullptr when this build has none (the caption still offers it).
  tunnel::IpsecRepairActions* repair = nullptr;
  // Told of every state change (lanshu-cli waits on it); any thread, must not block.
  std::function<void(GameSessionState)> stateChanged;
};

// "mm:ss": minutes and seconds with a leading "0" below 10; minutes have no upper limit.
std::string ElapsedText(std::int32_t seconds);
// The return button's caption after a failed dial: "修复789错误" when the text holds "789", else
// "返回更换节点" when it holds "809", else "返回游戏界面" (GBK).
std::string ReturnCaptionFor(const std::string& failureText);

class GameSession {
 public:
  explicit GameSession(GameSessionParts parts);
  // Joins the session's workers and cuts the dial observer off; a notification that arrives
  // later does nothing. UI thread.
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // The click of 超级按钮_开始加速: starts StartGameAcceleration on a worker and returns.
  void startGameAcceleration(const GameSessionTarget& target);
  // The tick of 时钟_游戏加速时长; acts only while accelerated.
  void OnElapsedTick();
  // 超级按钮_断开连接, the tray and the tunnel loss: hang-up, page "单个游戏", not active.
  void StopGameAcceleration();
  // The game part of the tray's "停止加速": false when no game acceleration is active.
  bool stopFromTray();
  // 超级按钮_返回游戏界面: the repair when its caption is "修复789错误", then the way back.
  void OnReturnClicked();

  GameSessionState state() const;
  std::string returnCaption() const;  // GBK
  bool repairRunning() const;
  int probesInFlight() const;

  // Workers whose body has not ended yet (start, probes, repair).
  int workersRunning() const { return m_busy.load(); }
  // The exit clean-up: asks the session's workers to stop and joins them; nothing starts later.
  void stopWorkers() { m_workers.stopAll(); }

 private:
  struct Gate;

  void StartGameAcceleration(std::uint64_t generation, GameSessionTarget target);
  void OnGameDialEvent(std::uint64_t generation, const std::string& text, tunnel::DialState state);
  void onConnected(std::uint64_t generation);
  void onFailed(std::uint64_t generation, const std::string& text);
  void showStartError(std::uint64_t generation, const std::string& text);
  void onProbeResult(std::uint64_t generation, int latencyMs, const std::string& address);
  void onTunnelLost();
  void finishReturn();
  bool isCurrent(std::uint64_t generation) const;
  void setState(GameSessionState state);
  // Moves from `from` to `to` only when `generation` is current and the state is `from`.
  bool advance(std::uint64_t generation, GameSessionState from, GameSessionState to);
  void status(const char* control, const std::string& text, std::uint32_t colour);
  template <typename F>
  void postToUi(F&& task);
  template <typename F>
  void postToUiAfter(int ms, F&& task);
  // Runs `work` on a worker of the session (counted in workersRunning).
  void startWorker(const char* name, std::function<void(std::stop_token)> work);

  GameSessionParts m_parts;
  port::WindowPort& m_port;
  std::shared_ptr<Gate> m_gate;   // the dial observer's way in; closed by the destructor
  std::shared_ptr<bool> m_alive;  // UI-thread tasks run only while it is true
  mutable std::mutex m_mutex;
  GameSessionState m_state = GameSessionState::NotAccelerating;
  std::uint64_t m_generation = 0;  // one per start
  GameSessionTarget m_target;
  std::string m_returnCaption;  // GBK
  bool m_probeInFlight = false;
  bool m_repairRunning = false;
  std::function<int()> m_drawBarValue;
  std::atomic<int> m_busy{0};
  base::Workers m_workers;  // last member: joined first
};

}  // namespace lanshu::session
