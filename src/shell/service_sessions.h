#pragma once
// The window's sessions when they run in the privileged service: each is reached once the service
// answers, and until then the window still works. A start without the service says why on the page
// (and once in a message box) and how to start the service; a stop, the tray and the way back then
// only put the page back, since nothing runs. The session is made again at the next start while the
// service could not be reached, or once the service that held it was lost (its last view stays on
// the page until then), so a service started again is used without restarting the window.
//
// Thread: the front end's strand (the UI thread), as every session control.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "session/game_session.h"
#include "session/session_controls.h"

namespace lanshu::shell {

// Reaching the service's session: the session, or an error whose detail is the text for the user
// (GBK: why, and how to start the service, or the service's own refusal).
using ConnectGameSession = std::function<Result<std::unique_ptr<session::GameSessionControl>>()>;
using ConnectNetworkSession = std::function<Result<std::unique_ptr<session::NetworkSessionControl>>()>;
// Whether the service that holds the sessions made so far was lost (empty: never).
using ServiceLost = std::function<bool()>;

class ServiceGameSession final : public session::GameSessionControl {
 public:
  explicit ServiceGameSession(ConnectGameSession connect, ServiceLost lost = {})
      : m_connect(std::move(connect)), m_lost(std::move(lost)) {}

  // One attempt that says nothing (the window's start): a session that already runs in the service
  // shows on the page.
  void connectQuietly() { reach(false); }
  bool connected() const { return m_session != nullptr; }
  // Lets the session of a lost service go (its workers joined), keeping its last view on the page:
  // before the connection it used is replaced. On the strand, not from one of its own listeners.
  void forgetService();

  void subscribe(ViewListener listener) override;
  const session::GameSessionView& view() const override { return m_session ? m_session->view() : m_view; }
  void startGameAcceleration(const session::GameSessionTarget& target) override;
  void StopGameAcceleration() override;
  bool stopFromTray() override;
  void OnReturnClicked() override;
  void stopWorkers() override;

 private:
  bool reach(bool sayWhy);
  void publish();

  ConnectGameSession m_connect;
  ServiceLost m_lost;
  std::unique_ptr<session::GameSessionControl> m_session;
  session::GameSessionView m_view;  // the page's own while no service answers
  std::vector<ViewListener> m_listeners;
  bool m_stopped = false;  // the exit clean-up ran: nothing is reached any more
};

class ServiceNetworkSession final : public session::NetworkSessionControl {
 public:
  explicit ServiceNetworkSession(ConnectNetworkSession connect, ServiceLost lost = {})
      : m_connect(std::move(connect)), m_lost(std::move(lost)) {}

  void connectQuietly() { reach(false); }
  bool connected() const { return m_session != nullptr; }
  // Lets the session of a lost service go (its workers joined), keeping its last view on the page:
  // before the connection it used is replaced. On the strand, not from one of its own listeners.
  void forgetService();

  void subscribe(ViewListener listener) override;
  const session::NetworkSessionView& view() const override { return m_session ? m_session->view() : m_view; }
  void ToggleNetworkAcceleration() override;
  bool stopFromTray() override;
  void setAutoChangeInterval(std::string gbkText) override;
  std::string autoChangeInterval() const override;
  void stopWorkers() override;

 private:
  bool reach(bool sayWhy);
  void publish();

  ConnectNetworkSession m_connect;
  ServiceLost m_lost;
  std::unique_ptr<session::NetworkSessionControl> m_session;
  session::NetworkSessionView m_view;
  std::vector<ViewListener> m_listeners;
  std::string m_intervalText = "0";  // kept for the session made later
  bool m_stopped = false;
};

// The text for the user when the service's socket does not answer (GBK).
std::string ServiceUnreachableText();

}  // namespace lanshu::shell
