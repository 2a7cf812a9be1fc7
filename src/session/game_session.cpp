#include "session/game_session.h"

#include <chrono>
#include <random>
#include <thread>

#include "base/log.h"
#include "session/game_session_controls.h"
#include "text/gbk.h"

namespace lanshu::session {

using tunnel::DialState;

namespace c = controls;
using tunnel::ConnectResult;
using tunnel::TunnelObserver;
using tunnel::VpnEntryRequest;

// The dial observer holds this, not the session: a notification that comes after the session is
// gone finds the gate closed. The handler runs under the gate's lock, so the destructor waits for
// one that is under way (it never waits on the UI thread, so this cannot deadlock).
struct GameSession::Gate {
  std::mutex mutex;
  GameSession* session = nullptr;
};

namespace {

constexpr int kConnectedPauseMs = 1000;
constexpr int kTickMs = 1000;
constexpr int kRestartDelayMs = 1000;

std::string twoDigits(std::int32_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

const char* GameSessionStateName(GameSessionState state) {
  switch (state) {
    case GameSessionState::NotAccelerating:
      return "not accelerating";
    case GameSessionState::Preparing:
      return "preparing";
    case GameSessionState::Dialling:
      return "dialling";
    case GameSessionState::Optimising:
      return "optimising";
    case GameSessionState::Accelerated:
      return "accelerated";
    case GameSessionState::Error:
      return "error";
  }
  return "?";
}

std::string ElapsedText(std::int32_t seconds) {
  if (seconds < 0) seconds = 0;
  return twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60);
}

std::string ReturnCaptionFor(const std::string& failureText) {
  if (failureText.find("789") != std::string::npos) return text::gbk("修复789错误");
  if (failureText.find("809") != std::string::npos) return text::gbk("返回更换节点");
  return text::gbk("返回游戏界面");
}

GameSession::GameSession(GameSessionParts parts)
    : m_parts(std::move(parts)),
      m_port(*m_parts.port),
      m_gate(std::make_shared<Gate>()),
      m_alive(std::make_shared<bool>(true)),
      m_returnCaption(text::gbk("返回游戏界面")) {
  m_gate->session = this;
  m_drawBarValue = m_parts.drawBarValue;
  if (!m_drawBarValue) {
    // Seeded from the clock; only the dial notification thread draws.
    auto engine = std::make_shared<std::mt19937>(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    m_drawBarValue = [engine] { return std::uniform_int_distribution<int>(90, 99)(*engine); };
  }
}

GameSession::~GameSession() {
  *m_alive = false;
  {
    std::lock_guard lock(m_gate->mutex);
    m_gate->session = nullptr;
  }
  m_workers.stopAll();
}

void GameSession::startWorker(const char* name, std::function<void(std::stop_token)> work) {
  ++m_busy;
  const bool started = m_workers.start(name, [this, work = std::move(work)](std::stop_token stop) {
    work(stop);
    --m_busy;
  });
  if (!started) --m_busy;  // the program is ending
}

template <typename F>
void GameSession::postToUi(F&& task) {
  std::weak_ptr<bool> alive = m_alive;
  m_parts.host->postToUi([alive, task = std::forward<F>(task)] {
    const auto a = alive.lock();
    if (a && *a) task();
  });
}

template <typename F>
void GameSession::postToUiAfter(int ms, F&& task) {
  std::weak_ptr<bool> alive = m_alive;
  m_parts.host->postToUiAfter(ms, [alive, task = std::forward<F>(task)] {
    const auto a = alive.lock();
    if (a && *a) task();
  });
}

GameSessionState GameSession::state() const {
  std::lock_guard lock(m_mutex);
  return m_state;
}

std::string GameSession::returnCaption() const {
  std::lock_guard lock(m_mutex);
  return m_returnCaption;
}

bool GameSession::repairRunning() const {
  std::lock_guard lock(m_mutex);
  return m_repairRunning;
}

int GameSession::probesInFlight() const {
  std::lock_guard lock(m_mutex);
  return m_probeInFlight ? 1 : 0;
}

bool GameSession::isCurrent(std::uint64_t generation) const {
  std::lock_guard lock(m_mutex);
  return generation == m_generation;
}

void GameSession::setState(GameSessionState state) {
  {
    std::lock_guard lock(m_mutex);
    if (m_state == state) return;
    m_state = state;
  }
  log::info("game", std::string("session ") + GameSessionStateName(state));
  if (m_parts.stateChanged) m_parts.stateChanged(state);
}

bool GameSession::advance(std::uint64_t generation, GameSessionState from, GameSessionState to) {
  {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || m_state != from) return false;
    m_state = to;
  }
  log::info("game", std::string("session ") + GameSessionStateName(to));
  if (m_parts.stateChanged) m_parts.stateChanged(to);
  return true;
}

void GameSession::status(const char* control, const std::string& text, std::uint32_t colour) {
  m_port.setText(control, text);
  m_port.setTextColour(control, colour);
}

// UI thread.
void GameSession::startGameAcceleration(const GameSessionTarget& target) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(m_mutex);
    generation = ++m_generation;
    m_target = target;
    m_probeInFlight = false;  // a probe of an earlier start still running reports into nothing
  }
  setState(GameSessionState::Preparing);
  log::info("game", "accelerating through node " + text::gbkToUtf8(target.nodeName));
  startWorker("game-start", [this, generation, target](std::stop_token) { StartGameAcceleration(generation, target); });
}

// Worker thread of one start.
void GameSession::StartGameAcceleration(std::uint64_t generation, GameSessionTarget target) {
  m_port.setPage(c::kTabControl, c::kPageAccelerating);
  status(c::kStatus1, text::gbk("正在 准备高速通道..."), c::kWorking);
  status(c::kStatus2, text::gbk("建立高速连接..."), c::kWaiting);
  status(c::kStatus3, text::gbk("执行数据优化..."), c::kWaiting);
  m_port.setText(c::kErrorText, "");
  m_port.setAnimating(c::kAnimation, true);
  m_port.setPictureBytes(c::kAcceleratingIcon, target.iconBytes);
  m_port.setPictureBytes(c::kSuccessIcon, target.iconBytes);

  const tunnel::GameTunnelServices& services = m_parts.services;
  const bool stored = services.fetchGameRoutes ? services.fetchGameRoutes(target.routeListUrl) : true;
  if (!isCurrent(generation)) {
    // A newer start has begun since (the way back, then the start button again): only one tunnel
    // exists, so this one does not dial.
    log::info("game", "an earlier start ends before its dial: a newer one runs");
    return;
  }
  if (!stored) {
    showStartError(generation, text::gbk("Route 写入失败。"));
    return;
  }
  const VpnEntryRequest request = services.dialRequest
                                      ? services.dialRequest(target.serverAddress, target.userName, target.key)
                                      : VpnEntryRequest{};
  TunnelObserver observer = [gate = m_gate, generation](const std::string& text, DialState state) {
    std::lock_guard lock(gate->mutex);
    if (gate->session != nullptr) gate->session->OnGameDialEvent(generation, text, state);
  };
  const ConnectResult result = m_parts.dialler->ConnectTunnel(request, std::move(observer));
  if (!result.underWay) {
    showStartError(generation, result.errorText);
    return;
  }
  status(c::kStatus1, text::gbk("完成 准备高速通道"), c::kDone);
  status(c::kStatus2, text::gbk("正在 建立高速连接..."), c::kWorking);
  status(c::kStatus3, text::gbk("执行数据优化..."), c::kWaiting);
  // After the way back the session stays where the user left it; the dial goes on all the same.
  advance(generation, GameSessionState::Preparing, GameSessionState::Dialling);
}

void GameSession::showStartError(std::uint64_t generation, const std::string& text) {
  status(c::kStatus1, text::gbk("出错 准备高速通道"), c::kError);
  m_port.setText(c::kErrorText, text);
  m_port.setVisible(c::kReturnButton, true);
  m_port.setAnimating(c::kAnimation, false);
  log::warning("game", "the start failed: " + text::gbkToUtf8(text));
  if (isCurrent(generation)) setState(GameSessionState::Error);
}

// Dial notification thread, under the gate's lock.
void GameSession::OnGameDialEvent(std::uint64_t generation, const std::string& text, DialState state) {
  if (state != DialState::Connected && state != DialState::Failed) return;
  if (!isCurrent(generation)) {
    log::info("game", "a notification of an earlier start is dropped");
    return;
  }
  if (state == DialState::Connected) {
    // The steps of the success page (routes, the 1000 ms wait, the probe) run on a worker of the
    // session: the facility's thread goes back at once to carrying the link (a tunnel whose own
    // thread answers the probe would otherwise never answer it) and to its next notification.
    startWorker("game-connected", [this, generation](std::stop_token) { onConnected(generation); });
  } else {
    onFailed(generation, text);
  }
}

void GameSession::onConnected(std::uint64_t generation) {
  status(c::kStatus1, text::gbk("完成 准备高速通道"), c::kDone);
  status(c::kStatus2, text::gbk("完成 建立高速连接"), c::kDone);
  status(c::kStatus3, text::gbk("正在 执行数据优化..."), c::kWorking);
  setState(GameSessionState::Optimising);
  const tunnel::GameTunnelServices& services = m_parts.services;
  if (services.applyGameRoutes) services.applyGameRoutes(m_parts.dialler->connectedEntryName());
  if (services.pause) {
    services.pause(kConnectedPauseMs);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(kConnectedPauseMs));
  }
  GameSessionTarget target;
  {
    std::lock_guard lock(m_mutex);
    target = m_target;
  }
  const int latency = services.probe ? services.probe(target.serverAddress) : 0;
  if (!isCurrent(generation)) return;  // a newer start began during the pause
  m_port.setText(c::kLatency, std::to_string(latency));
  for (int row = 0; row < 3; ++row) {
    int n = m_drawBarValue();
    if (n < 90 || n > 99) n = 90;
    m_port.setText(c::kBarValues[row], std::to_string(n));
    m_port.setWidth(c::kBars[row], n * c::kBarTrackWidth / 100);
  }
  m_parts.acceleration->ElapsedSeconds.store(0);
  m_port.setText(c::kNodeName, target.nodeName);
  const std::string mode = m_parts.modeText ? m_parts.modeText() : std::string();
  if (!mode.empty()) m_port.setText(c::kModeName, mode);
  m_port.setPage(c::kTabControl, c::kPageSuccess);
  m_parts.acceleration->GameAccelerationActive.store(true);
  setState(GameSessionState::Accelerated);
  m_port.setText(c::kTrayIcon, text::gbk("加速成功！ 加速线路：") + target.nodeName);
  m_port.setTimerInterval(c::kElapsedTimer, kTickMs);
  log::info("game", "accelerated: latency " + std::to_string(latency) + " ms");
}

void GameSession::onFailed(std::uint64_t generation, const std::string& text) {
  const std::string caption = ReturnCaptionFor(text);
  {
    std::lock_guard lock(m_mutex);
    m_returnCaption = caption;
  }
  status(c::kStatus1, text::gbk("出错 准备高速通道"), c::kError);
  m_port.setText(c::kErrorText, text);
  m_port.setText(c::kReturnButton, caption);
  m_port.setVisible(c::kReturnButton, true);
  m_port.setAnimating(c::kAnimation, false);
  m_parts.dialler->HangUpTunnel();
  log::warning("game", "the dial failed: " + text::gbkToUtf8(text));
  if (isCurrent(generation)) setState(GameSessionState::Error);
}

// UI thread.
void GameSession::OnElapsedTick() {
  std::uint64_t generation = 0;
  std::string address;
  bool probeNow = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_state != GameSessionState::Accelerated) return;
    generation = m_generation;
    address = m_target.serverAddress;
    probeNow = !m_probeInFlight;
    m_probeInFlight = true;
  }
  if (probeNow) {
    startWorker("game-tick", [this, generation, address](std::stop_token stop) {
      const tunnel::GameTunnelServices& services = m_parts.services;
      const int latency = services.probe ? services.probe(address) : 0;
      const std::string tunnel =
          services.tunnelAddress ? services.tunnelAddress(m_parts.dialler->connectedEntryName()) : std::string();
      if (stop.stop_requested()) return;
      postToUi([this, generation, latency, tunnel] { onProbeResult(generation, latency, tunnel); });
    });
  } else {
    log::debug("game", "the last probe still runs: this tick skips its probe");
  }
  const std::int32_t elapsed = m_parts.acceleration->ElapsedSeconds.fetch_add(1) + 1;
  m_port.setText(c::kElapsed, ElapsedText(elapsed));
}

// UI thread: the result of a tick's probe and address lookup.
void GameSession::onProbeResult(std::uint64_t generation, int latencyMs, const std::string& address) {
  {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation) return;  // the probe of an earlier start
    m_probeInFlight = false;
    if (m_state != GameSessionState::Accelerated) return;  // the page is no longer shown
  }
  m_port.setText(c::kLatency, std::to_string(latencyMs));
  if (address.empty()) onTunnelLost();
}

void GameSession::onTunnelLost() {
  log::warning("game", "the tunnel is lost: hanging up and starting again in 1 s");
  m_port.setTimerInterval(c::kElapsedTimer, 0);
  StopGameAcceleration();
  std::uint64_t generation = 0;
  GameSessionTarget target;
  {
    std::lock_guard lock(m_mutex);
    generation = m_generation;
    target = m_target;
  }
  postToUiAfter(kRestartDelayMs, [this, generation, target] {
    {
      std::lock_guard lock(m_mutex);
      // The user started again by hand in the meantime: that start is the restart.
      if (generation != m_generation || m_state != GameSessionState::NotAccelerating) return;
    }
    startGameAcceleration(target);
  });
}

// UI thread.
void GameSession::StopGameAcceleration() {
  m_parts.dialler->HangUpTunnel();
  m_port.setPage(c::kTabControl, c::kPageSingleGame);
  m_parts.acceleration->GameAccelerationActive.store(false);
  setState(GameSessionState::NotAccelerating);
}

bool GameSession::stopFromTray() {
  if (!m_parts.acceleration->GameAccelerationActive.load()) return false;
  StopGameAcceleration();
  return true;
}

// UI thread.
void GameSession::OnReturnClicked() {
  std::string caption;
  {
    std::lock_guard lock(m_mutex);
    if (m_repairRunning) return;  // the repair is under way; its end returns
    caption = m_returnCaption;
  }
  if (caption != text::gbk("修复789错误")) {
    finishReturn();
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    m_repairRunning = true;
  }
  // The actions start programs and wait for them: a worker runs them while the window stays
  // responsive; the button is off until the repair has ended.
  m_port.setEnabled(c::kReturnButton, false);
  startWorker("ipsec-repair", [this](std::stop_token) {
    if (m_parts.repair != nullptr) {
      tunnel::RunIpsecRepair(*m_parts.repair);
    } else {
      log::warning("repair", "this build has no IPsec repair");
    }
    postToUi([this] {
      m_port.messageBox(text::gbk("修复完成，请重启电脑后重试，网吧用户重启加速器即可"), text::gbk("提醒"));
      {
        std::lock_guard lock(m_mutex);
        m_repairRunning = false;
      }
      m_port.setEnabled(c::kReturnButton, true);
      finishReturn();
    });
  });
}

void GameSession::finishReturn() {
  m_parts.dialler->HangUpTunnel();
  m_port.setPage(c::kTabControl, c::kPageSingleGame);
  const std::string back = text::gbk("返回游戏界面");
  {
    std::lock_guard lock(m_mutex);
    m_returnCaption = back;
  }
  m_port.setText(c::kReturnButton, back);
  setState(GameSessionState::NotAccelerating);
}

}  // namespace lanshu::session
