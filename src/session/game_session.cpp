#include "session/game_session.h"

#include <chrono>
#include <random>

#include "base/log.h"
#include "text/gbk.h"

namespace lanshu::session {

using tunnel::TunnelEvent;

namespace {

constexpr int kOptimisingPauseMs = 1000;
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

std::string ReturnCaptionFor(const tunnel::DialError& error) {
  const std::string shown = error.text();
  if (shown.find("789") != std::string::npos) return text::gbk("修复789错误");
  if (shown.find("809") != std::string::npos) return text::gbk("返回更换节点");
  return text::gbk("返回游戏界面");
}

GameSession::GameSession(GameSessionParts parts) : m_parts(std::move(parts)) {
  m_view.returnCaption = text::gbk("返回游戏界面");
  if (!m_parts.barValue) {
    // Seeded from the clock; only the strand draws.
    auto engine = std::make_shared<std::mt19937>(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    m_parts.barValue = [engine] { return std::uniform_int_distribution<int>(90, 99)(*engine); };
  }
}

void GameSession::enter(GameSessionState state) {
  if (m_view.state == state) return;
  m_view.state = state;
  log::info("game", std::string("session ") + GameSessionStateName(state));
}

bool GameSession::followsDial() const {
  switch (m_view.state) {
    case GameSessionState::Preparing:
    case GameSessionState::Dialling:
      return true;
    case GameSessionState::NotAccelerating:
      return m_returnedWhilePreparing;
    default:
      return false;
  }
}

void GameSession::startGameAcceleration(const GameSessionTarget& target) {
  const std::uint64_t start = ++m_start;
  m_target = target;
  m_returnedWhilePreparing = false;
  m_probeInFlight = false;  // a probe of an earlier start reports into nothing
  log::info("game", "accelerating through node " + text::gbkToUtf8(target.nodeName));
  enter(GameSessionState::Preparing);
  m_view.page = GamePage::Accelerating;
  m_view.status = {StatusLine{text::gbk("正在 准备高速通道..."), colours::kWorking},
                   StatusLine{text::gbk("建立高速连接..."), colours::kWaiting},
                   StatusLine{text::gbk("执行数据优化..."), colours::kWaiting}};
  m_view.errorText.clear();
  m_view.animating = true;
  m_view.iconBytes = target.iconBytes;
  // A caption left by an earlier failure must not stand over this start's own.
  m_view.returnCaption = text::gbk("返回游戏界面");
  m_view.repairOffered = false;
  publish();
  work([this, start, url = target.routeListUrl](std::stop_token) {
    const tunnel::GameTunnelServices& services = m_parts.services;
    const bool stored = services.fetchGameRoutes ? services.fetchGameRoutes(url) : true;
    post([this, start, stored] { onRoutesFetched(start, stored); });
  });
}

void GameSession::onRoutesFetched(std::uint64_t start, bool stored) {
  if (start != m_start.load() || !followsDial()) {
    // A newer start has begun since, or the way back ended this one: only one tunnel exists, so
    // this one does not dial.
    log::info("game", "an earlier start ends before its dial");
    return;
  }
  if (!stored) {
    showStartError(text::gbk("Route 写入失败。"));
    return;
  }
  const tunnel::GameTunnelServices& services = m_parts.services;
  const tunnel::VpnEntryRequest request =
      services.dialRequest ? services.dialRequest(m_target.serverAddress, m_target.userName, m_target.key)
                           : tunnel::VpnEntryRequest{};
  tunnel::TunnelObserver observer =
      m_core.observer([this, start](const TunnelEvent& event) { onTunnelEvent(start, event); });
  work([this, start, request, observer = std::move(observer)](std::stop_token) mutable {
    if (start != m_start.load()) return;  // a newer start came while this step waited
    const tunnel::ConnectResult result = m_parts.dialler->ConnectTunnel(request, std::move(observer));
    post([this, start, result] { onConnectResult(start, result); });
  });
}

void GameSession::onConnectResult(std::uint64_t start, const tunnel::ConnectResult& result) {
  if (start != m_start.load()) return;
  if (!result.underWay) {
    if (followsDial()) showStartError(result.errorText);
    return;
  }
  if (m_view.state == GameSessionState::Preparing || m_returnedWhilePreparing) {
    m_view.status = {StatusLine{text::gbk("完成 准备高速通道"), colours::kDone},
                     StatusLine{text::gbk("正在 建立高速连接..."), colours::kWorking},
                     StatusLine{text::gbk("执行数据优化..."), colours::kWaiting}};
    // After the way back the session stays where the user left it; the dial goes on all the same.
    if (m_view.state == GameSessionState::Preparing) enter(GameSessionState::Dialling);
    publish();
  }
}

void GameSession::onTunnelEvent(std::uint64_t start, const TunnelEvent& event) {
  if (start != m_start.load()) {
    log::info("game", "a notification of an earlier start is dropped");
    return;
  }
  if (event.kind == TunnelEvent::Kind::Up) {
    if (!followsDial()) return;
    m_returnedWhilePreparing = false;
    m_view.status = {StatusLine{text::gbk("完成 准备高速通道"), colours::kDone},
                     StatusLine{text::gbk("完成 建立高速连接"), colours::kDone},
                     StatusLine{text::gbk("正在 执行数据优化..."), colours::kWorking}};
    enter(GameSessionState::Optimising);
    publish();
    work([this, start, entry = event.interfaceName](std::stop_token) {
      if (m_parts.services.applyGameRoutes) m_parts.services.applyGameRoutes(entry);
      post([this, start] {
        postAfter(kOptimisingPauseMs, [this, start] {
          if (start != m_start.load()) return;
          work([this, start, address = m_target.serverAddress](std::stop_token) {
            const int latency = m_parts.services.probe ? m_parts.services.probe(address) : 0;
            post([this, start, latency] { onOptimised(start, latency); });
          });
        });
      });
    });
    return;
  }
  if (event.kind != TunnelEvent::Kind::Down || !event.error) return;  // steps and a quiet end change nothing
  if (!followsDial() && m_view.state != GameSessionState::Optimising) return;
  const tunnel::DialError& error = *event.error;
  m_view.returnCaption = ReturnCaptionFor(error);
  m_view.repairOffered = m_view.returnCaption == text::gbk("修复789错误");
  m_view.status[0] = {text::gbk("出错 准备高速通道"), colours::kError};
  m_view.errorText = error.text();
  m_view.returnVisible = true;
  m_view.animating = false;
  m_parts.dialler->HangUpTunnel();
  log::warning("game", "the dial failed: " + text::gbkToUtf8(error.text()));
  if (m_view.state != GameSessionState::NotAccelerating) enter(GameSessionState::Error);
  m_returnedWhilePreparing = false;
  publish();
}

void GameSession::showStartError(const std::string& errorText) {
  m_view.status[0] = {text::gbk("出错 准备高速通道"), colours::kError};
  m_view.errorText = errorText;
  m_view.returnVisible = true;
  m_view.animating = false;
  log::warning("game", "the start failed: " + text::gbkToUtf8(errorText));
  if (m_view.state != GameSessionState::NotAccelerating) enter(GameSessionState::Error);
  m_returnedWhilePreparing = false;
  publish();
}

void GameSession::onOptimised(std::uint64_t start, int latencyMs) {
  // Only an optimising session becomes accelerated: a way back, a stop or a failure during the
  // pause has ended it, and its late steps must not bring the success page (or its ticks) back.
  if (start != m_start.load() || m_view.state != GameSessionState::Optimising) {
    log::info("game", "the late success steps of an ended start are dropped");
    return;
  }
  m_view.latencyMs = latencyMs;
  // The success's first probe opens its own measurement: an earlier link's figures say nothing here.
  m_quality.clear();
  m_quality.add(latencyMs);
  m_view.quality = m_quality.figures();
  for (int& bar : m_view.bars) {
    bar = m_parts.barValue();
    if (bar < 90 || bar > 99) bar = 90;
  }
  m_parts.acceleration->ElapsedSeconds.store(0);
  m_view.elapsedSeconds.reset();
  m_view.nodeName = m_target.nodeName;
  const std::string mode = m_parts.modeText ? m_parts.modeText() : std::string();
  if (!mode.empty()) m_view.modeText = mode;
  m_view.page = GamePage::Success;
  m_parts.acceleration->GameAccelerationActive.store(true);
  enter(GameSessionState::Accelerated);
  m_view.trayTip = text::gbk("加速成功！ 加速线路：") + m_target.nodeName;
  publish();
  log::info("game", "accelerated: latency " + std::to_string(latencyMs) + " ms");
  postAfter(kTickMs, [this, start] { tick(start); });
}

void GameSession::tick(std::uint64_t start) {
  if (start != m_start.load() || m_view.state != GameSessionState::Accelerated) return;  // the timer ends
  if (!m_probeInFlight) {
    m_probeInFlight = true;
    work([this, start, address = m_target.serverAddress](std::stop_token stop) {
      const tunnel::GameTunnelServices& services = m_parts.services;
      const int latency = services.probe ? services.probe(address) : 0;
      const std::string tunnel =
          services.tunnelAddress ? services.tunnelAddress(m_parts.dialler->connectedEntryName()) : std::string();
      if (stop.stop_requested()) return;
      post([this, start, latency, tunnel] { onProbeResult(start, latency, tunnel); });
    });
  } else {
    log::debug("game", "the last probe still runs: this tick skips its probe");
  }
  m_view.elapsedSeconds = m_parts.acceleration->ElapsedSeconds.fetch_add(1) + 1;
  publish();
  postAfter(kTickMs, [this, start] { tick(start); });
}

void GameSession::onProbeResult(std::uint64_t start, int latencyMs, const std::string& tunnelAddress) {
  if (start != m_start.load()) return;  // the probe of an earlier start
  m_probeInFlight = false;
  if (m_view.state != GameSessionState::Accelerated) return;
  m_view.latencyMs = latencyMs;
  m_quality.add(latencyMs);
  m_view.quality = m_quality.figures();
  publish();
  if (tunnelAddress.empty()) onTunnelLost();
}

void GameSession::onTunnelLost() {
  log::warning("game", "the tunnel is lost: hanging up and starting again in 1 s");
  StopGameAcceleration();
  const std::uint64_t stopped = m_start.load();
  postAfter(kRestartDelayMs, [this, stopped, target = m_target] {
    // The user started again by hand in the meantime: that start is the restart.
    if (stopped != m_start.load() || m_view.state != GameSessionState::NotAccelerating) return;
    startGameAcceleration(target);
  });
}

void GameSession::StopGameAcceleration() {
  ++m_start;  // the ticks, probes and notifications of the start that ends here
  m_returnedWhilePreparing = false;
  m_probeInFlight = false;
  m_parts.dialler->HangUpTunnel();
  m_view.page = GamePage::SingleGame;
  m_parts.acceleration->GameAccelerationActive.store(false);
  enter(GameSessionState::NotAccelerating);
  publish();
}

bool GameSession::stopFromTray() {
  if (!m_parts.acceleration->GameAccelerationActive.load()) return false;
  StopGameAcceleration();
  return true;
}

void GameSession::OnReturnClicked() {
  if (m_repairRunning) return;  // the repair is under way; its end returns
  if (!m_view.repairOffered) {
    finishReturn();
    return;
  }
  // The actions start programs and wait for them: the worker runs them while the strand stays
  // free; the way back is off until the repair has ended.
  m_repairRunning = true;
  m_view.returnEnabled = false;
  publish();
  work([this](std::stop_token) {
    if (m_parts.repair != nullptr) {
      tunnel::RunIpsecRepair(*m_parts.repair);
    } else {
      log::warning("repair", "this build has no IPsec repair");
    }
    post([this] {
      // The product's words, and in the same box the plain consequence: IPsec is off from now on.
      m_view.notice = {m_view.notice.id + 1,
                       text::gbk("修复完成，请重启电脑后重试，网吧用户重启加速器即可") + "\n" +
                           tunnel::IpsecRepairConsequence(),
                       text::gbk("提醒")};
      m_repairRunning = false;
      m_view.returnEnabled = true;
      publish();
      finishReturn();
    });
  });
}

void GameSession::finishReturn() {
  if (m_view.state == GameSessionState::Preparing) {
    // The start's worker is not stopped: the dial it then starts may still connect.
    m_returnedWhilePreparing = true;
  } else {
    ++m_start;
    m_returnedWhilePreparing = false;
  }
  m_probeInFlight = false;
  m_parts.dialler->HangUpTunnel();
  m_view.page = GamePage::SingleGame;
  m_view.returnCaption = text::gbk("返回游戏界面");
  m_view.repairOffered = false;
  enter(GameSessionState::NotAccelerating);
  publish();
}

}  // namespace lanshu::session
