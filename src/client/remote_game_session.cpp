/*
 * Mirrors a game acceleration session that runs in a separate service. A start publishes a local
 * Preparing view at once, downloads the route list on the worker, and passes the text to send()
 * through m_core.post, which hands it to the service. Views from the service then replace the
 * local view, with the icon copied back from the target, and update the shared acceleration state.
 * A start counter tags each start; a stop, a local return or a lost connection advances it, so
 * late downloads and answers of an older start are dropped, and m_alive makes listeners do nothing
 * after destruction.
 */
#include "client/remote_game_session.h"

#include <utility>

#include "base/log.h"
#include "text/gbk.h"

namespace lanshu::client {

using session::GamePage;
using session::GameSessionState;

RemoteGameSession::RemoteGameSession(RemoteGameSessionParts parts) : m_parts(std::move(parts)) {
  m_view.returnCaption = text::gbk("返回游戏界面");
  // Each listener captures a copy of m_alive alongside this, so a call arriving after the
  // destructor sees false and does nothing.
  m_parts.connection->addGameViewListener([this, alive = m_alive](const session::GameSessionView& view) {
    if (*alive) onView(view);
  });
  m_parts.connection->addLostListener([this, alive = m_alive](const std::string&) {
    if (*alive) onLost();
  });
}

RemoteGameSession::~RemoteGameSession() { *m_alive = false; }

void RemoteGameSession::startGameAcceleration(const session::GameSessionTarget& target) {
  // Tags this start for send() and the answer callback; for example, a start tagged 3 whose
  // download finishes after a stop has raised m_start to 4 is dropped.
  const std::uint64_t start = ++m_start;
  m_target = target;
  m_sent = false;
  log::info("game", "accelerating through node " + text::gbkToUtf8(target.nodeName) + " (the service dials)");
  // The accelerating page at once, as the session in the service would show it: the download is ours.
  m_view.state = GameSessionState::Preparing;
  m_view.page = GamePage::Accelerating;
  m_view.status = {session::StatusLine{text::gbk("正在 准备高速通道..."), session::colours::kWorking},
                   session::StatusLine{text::gbk("建立高速连接..."), session::colours::kWaiting},
                   session::StatusLine{text::gbk("执行数据优化..."), session::colours::kWaiting}};
  m_view.errorText.clear();
  m_view.animating = true;
  // The icon is also kept in m_target, because the service's views replace m_view and onView
  // copies the icon back from there.
  m_view.iconBytes = target.iconBytes;
  m_view.returnCaption = text::gbk("返回游戏界面");
  m_view.repairOffered = false;
  publish();
  // url and fetch are captured by value, so the download reads neither m_target nor m_parts; an
  // empty result, from a missing fetch or a failed download, is still sent.
  m_core.work([this, start, url = target.routeListUrl, fetch = m_parts.fetch](std::stop_token) {
    std::string routeList = fetch ? fetch(url) : std::string();
    if (routeList.empty()) log::info("routes", "the game route list is empty (download failed or nothing to route)");
    m_core.post([this, start, routeList = std::move(routeList)]() mutable { send(start, std::move(routeList)); });
  });
}

void RemoteGameSession::send(std::uint64_t start, std::string routeList) {
  if (start != m_start.load()) {
    log::info("game", "an earlier start ends before it reached the service");
    return;
  }
  protocol::StartGame request;
  request.nodeName = m_target.nodeName;
  request.serverAddress = m_target.serverAddress;
  request.userName = m_target.userName;
  request.key = m_target.key;
  request.routeList = std::move(routeList);
  // Set before the request, so from here on onView stops ignoring the service's idle view.
  m_sent = true;
  m_parts.connection->request(std::move(request), [this, alive = m_alive, start](const protocol::Answer& answer) {
    // Only a refused start is shown; on success nothing changes here, because the service's views
    // carry the progress.
    if (!*alive || start != m_start.load() || answer.ok) return;
    showStartError(text::utf8ToGbk(answer.message));
  });
}

void RemoteGameSession::showStartError(const std::string& gbkText) {
  m_view.status[0] = {text::gbk("出错 准备高速通道"), session::colours::kError};
  m_view.errorText = gbkText;
  m_view.returnVisible = true;
  m_view.animating = false;
  log::warning("game", "the start failed: " + text::gbkToUtf8(gbkText));
  // A session that was already stopped or returned keeps its NotAccelerating state, though the
  // error text is still filled in.
  if (m_view.state != GameSessionState::NotAccelerating) m_view.state = GameSessionState::Error;
  m_sent = false;
  publish();
}

void RemoteGameSession::onView(const session::GameSessionView& view) {
  if (!m_sent && view.state == GameSessionState::NotAccelerating && m_view.state == GameSessionState::Preparing) {
    return;  // the service's idle view while our start is still downloading: ours is newer
  }
  m_view = view;
  m_view.iconBytes = m_target.iconBytes;
  tunnel::AccelerationState* acceleration = m_parts.acceleration;
  if (acceleration != nullptr) {
    // GameAccelerationActive follows only Accelerated and NotAccelerating views; other states
    // leave it unchanged.
    if (view.state == GameSessionState::Accelerated) acceleration->GameAccelerationActive.store(true);
    if (view.state == GameSessionState::NotAccelerating) acceleration->GameAccelerationActive.store(false);
    if (view.elapsedSeconds) acceleration->ElapsedSeconds.store(*view.elapsedSeconds);
  }
  // After an idle or error view the service no longer holds our start, so a Return click is
  // handled locally.
  if (view.state == GameSessionState::NotAccelerating || view.state == GameSessionState::Error) m_sent = false;
  publish();
}

void RemoteGameSession::onLost() {
  // With no session running there is nothing to report; otherwise the current start is ended and
  // an error page is shown with the way back enabled.
  if (m_view.state == GameSessionState::NotAccelerating) return;
  ++m_start;
  m_sent = false;
  if (m_parts.acceleration != nullptr) m_parts.acceleration->GameAccelerationActive.store(false);
  m_view.state = GameSessionState::Error;
  m_view.page = GamePage::Accelerating;
  m_view.errorText = text::gbk("与加速服务的连接已断开");
  m_view.animating = false;
  m_view.returnVisible = true;
  m_view.returnEnabled = true;
  m_view.returnCaption = text::gbk("返回游戏界面");
  m_view.repairOffered = false;
  publish();
}

void RemoteGameSession::StopGameAcceleration() {
  ++m_start;  // a download still running ends here
  m_sent = false;
  // Stop is sent only while connected; the local page changes either way.
  if (m_parts.connection->connected()) m_parts.connection->request(protocol::Stop{});
  // The page at once; the service's view that follows says the same.
  m_view.page = GamePage::SingleGame;
  m_view.state = GameSessionState::NotAccelerating;
  if (m_parts.acceleration != nullptr) m_parts.acceleration->GameAccelerationActive.store(false);
  publish();
}

bool RemoteGameSession::stopFromTray() {
  // Acts only while the shared state says a game acceleration is active.
  if (m_parts.acceleration == nullptr || !m_parts.acceleration->GameAccelerationActive.load()) return false;
  StopGameAcceleration();
  return true;
}

void RemoteGameSession::OnReturnClicked() {
  if (!m_sent || !m_parts.connection->connected()) {
    // Nothing of ours runs in the service (the download, a refused start, a lost service).
    finishLocalReturn();
    return;
  }
  // The service runs the repair when its caption offers it, and publishes the way back.
  m_parts.connection->request(protocol::Return{}, [this, alive = m_alive](const protocol::Answer& answer) {
    if (!*alive || answer.ok) return;
    finishLocalReturn();
  });
}

void RemoteGameSession::finishLocalReturn() {
  // A way back while the route list downloads lets the start go on, as the in-process session does.
  if (m_view.state != GameSessionState::Preparing || m_sent) ++m_start;
  m_view.page = GamePage::SingleGame;
  m_view.returnCaption = text::gbk("返回游戏界面");
  m_view.repairOffered = false;
  m_view.state = GameSessionState::NotAccelerating;
  if (m_parts.acceleration != nullptr) m_parts.acceleration->GameAccelerationActive.store(false);
  publish();
}

}  // namespace lanshu::client
