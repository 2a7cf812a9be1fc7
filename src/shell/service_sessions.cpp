/*
 * Wraps a session that lives in the service and keeps a local view while no such session exists.
 * reach() first drops a session whose service was lost, then calls m_connect unless stopWorkers
 * has run; on success the service session's views are forwarded to every listener, on failure a
 * start writes and publishes an error view. Commands go to the service session when there is one,
 * otherwise they adjust the local view. The network class also carries the auto-change interval
 * across sessions.
 */
#include "shell/service_sessions.h"

#include "base/log.h"
#include "text/gbk.h"

namespace lanshu::shell {

std::string ServiceUnreachableText() {
  return text::gbk("无法连接加速服务，请先启动 lanshud 服务（sudo systemctl start lanshud）");
}

// ---- the game page ----

void ServiceGameSession::subscribe(ViewListener listener) {
  // A new listener gets the current view at once, then every later publish.
  listener(view());
  m_listeners.push_back(std::move(listener));
}

void ServiceGameSession::publish() {
  for (const ViewListener& listener : m_listeners) listener(view());
}

void ServiceGameSession::forgetService() {
  if (!m_session) return;
  // The service's last view is copied so the page keeps showing it after the session is released.
  m_view = m_session->view();
  m_session.reset();
}

bool ServiceGameSession::reach(bool sayWhy) {
  // A lost service is noticed only here, at the next start or quiet attempt.
  if (m_session && m_lost && m_lost()) forgetService();
  if (m_session) return true;
  if (m_stopped) return false;
  Result<std::unique_ptr<session::GameSessionControl>> made = m_connect();
  if (!made) {
    log::warning("game", "the acceleration service is not reachable: " + text::gbkToUtf8(made.error().detail));
    if (!sayWhy) return false;
    // As a start that failed before its dial: the accelerating page with the reason and the way back.
    m_view.state = session::GameSessionState::Error;
    m_view.page = session::GamePage::Accelerating;
    m_view.status = {session::StatusLine{text::gbk("出错 准备高速通道"), session::colours::kError},
                     session::StatusLine{text::gbk("建立高速连接..."), session::colours::kWaiting},
                     session::StatusLine{text::gbk("执行数据优化..."), session::colours::kWaiting}};
    m_view.errorText = made.error().detail;
    m_view.animating = false;
    m_view.returnCaption = text::gbk("返回游戏界面");
    m_view.returnVisible = true;
    m_view.returnEnabled = true;
    m_view.repairOffered = false;
    // The new notice id makes the presenter show the error in a message box once.
    m_view.notice = {m_view.notice.id + 1, made.error().detail, ""};
    publish();
    return false;
  }
  m_session = std::move(made).value();
  log::info("game", "the acceleration service is reached");
  // From here view() returns the service session's view, and each of its changes is published to
  // this wrapper's listeners.
  m_session->subscribe([this](const session::GameSessionView&) { publish(); });
  return true;
}

void ServiceGameSession::startGameAcceleration(const session::GameSessionTarget& target) {
  if (reach(true)) m_session->startGameAcceleration(target);
}

void ServiceGameSession::StopGameAcceleration() {
  if (m_session) {
    m_session->StopGameAcceleration();
    return;
  }
  // With no service session nothing runs, so a stop only puts the page back as the way back does.
  OnReturnClicked();
}

bool ServiceGameSession::stopFromTray() { return m_session ? m_session->stopFromTray() : false; }

void ServiceGameSession::OnReturnClicked() {
  if (m_session) {
    m_session->OnReturnClicked();
    return;
  }
  // With no page yet in the local view there is nothing to put back.
  if (!m_view.page) return;  // nothing was shown yet
  m_view.state = session::GameSessionState::NotAccelerating;
  m_view.page = session::GamePage::SingleGame;
  m_view.returnVisible = false;
  publish();
}

void ServiceGameSession::stopWorkers() {
  // Set before the session stops so that no later reach() makes a new one.
  m_stopped = true;
  if (m_session) m_session->stopWorkers();
}

// ---- the network page ----

void ServiceNetworkSession::subscribe(ViewListener listener) {
  listener(view());
  m_listeners.push_back(std::move(listener));
}

void ServiceNetworkSession::publish() {
  for (const ViewListener& listener : m_listeners) listener(view());
}

void ServiceNetworkSession::forgetService() {
  if (!m_session) return;
  m_view = m_session->view();
  // The interval is kept so that the next session starts with the same setting.
  m_intervalText = m_session->autoChangeInterval();
  m_session.reset();
}

bool ServiceNetworkSession::reach(bool sayWhy) {
  if (m_session && m_lost && m_lost()) forgetService();
  if (m_session) return true;
  if (m_stopped) return false;
  Result<std::unique_ptr<session::NetworkSessionControl>> made = m_connect();
  if (!made) {
    log::warning("network", "the acceleration service is not reachable: " + text::gbkToUtf8(made.error().detail));
    if (!sayWhy) return false;
    m_view.state = session::NetworkSessionState::Off;
    m_view.button = tunnel::NetworkButton::Start;
    m_view.stopFaces = false;
    m_view.statusText = made.error().detail;
    // Raising statusId makes the presenter rewrite the status line with the error text.
    ++m_view.statusId;
    m_view.notice = {m_view.notice.id + 1, made.error().detail, ""};
    publish();
    return false;
  }
  m_session = std::move(made).value();
  log::info("network", "the acceleration service is reached");
  // An interval set while unreachable is handed to the new session before it is subscribed.
  m_session->setAutoChangeInterval(m_intervalText);
  m_session->subscribe([this](const session::NetworkSessionView&) { publish(); });
  return true;
}

void ServiceNetworkSession::ToggleNetworkAcceleration() {
  if (reach(true)) m_session->ToggleNetworkAcceleration();
}

bool ServiceNetworkSession::stopFromTray() { return m_session ? m_session->stopFromTray() : false; }

void ServiceNetworkSession::setAutoChangeInterval(std::string gbkText) {
  if (m_session) {
    m_session->setAutoChangeInterval(std::move(gbkText));
    return;
  }
  m_intervalText = std::move(gbkText);
}

std::string ServiceNetworkSession::autoChangeInterval() const {
  return m_session ? m_session->autoChangeInterval() : m_intervalText;
}

void ServiceNetworkSession::stopWorkers() {
  m_stopped = true;
  if (m_session) m_session->stopWorkers();
}

}  // namespace lanshu::shell
