#pragma once
// The game session of the service, driven from the front end: the start downloads the game's
// route list with the user's HTTP and hands its text to the service, which dials and routes; the
// service's views become this session's views, with the game's icon, which stays here.
//
// A lost service during a session is an error view ("与加速服务的连接已断开"), so that the page does
// not go on showing a success nobody keeps.
//
// Threads: the front end's strand runs every public method and publishes every view; the route
// list's download runs on the session's worker. A download of an earlier start is dropped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "client/service_connection.h"
#include "session/game_session.h"
#include "session/session_controls.h"
#include "session/session_core.h"
#include "tunnel/acceleration_state.h"
#include "web/http_get.h"

namespace lanshu::client {

struct RemoteGameSessionParts {
  session::SessionHost* host = nullptr;     // the front end's strand
  ServiceConnection* connection = nullptr;  // connected, outlives the session
  web::Fetch fetch;                         // the user's HTTP: the route list
  // GameAccelerationActive and ElapsedSeconds follow the service's views, for the tray and the pages.
  tunnel::AccelerationState* acceleration = nullptr;
};

class RemoteGameSession final : public session::GameSessionControl {
 public:
  explicit RemoteGameSession(RemoteGameSessionParts parts);
  // Joins the download; the connection's listeners of this session do nothing from then on.
  ~RemoteGameSession() override;
  RemoteGameSession(const RemoteGameSession&) = delete;
  RemoteGameSession& operator=(const RemoteGameSession&) = delete;

  void subscribe(ViewListener listener) override { m_core.subscribe(std::move(listener), m_view); }
  const session::GameSessionView& view() const override { return m_view; }
  void startGameAcceleration(const session::GameSessionTarget& target) override;
  void StopGameAcceleration() override;
  bool stopFromTray() override;
  void OnReturnClicked() override;
  void stopWorkers() override { m_core.stopWorker(); }

  // Route list downloads queued or running.
  int workersRunning() const { return m_core.busy(); }

 private:
  void send(std::uint64_t start, std::string routeList);
  void onView(const session::GameSessionView& view);
  void onLost();
  void showStartError(const std::string& gbkText);
  void finishLocalReturn();
  void publish() { m_core.publish(m_view); }

  RemoteGameSessionParts m_parts;
  std::atomic<std::uint64_t> m_start{0};  // one per start; a stop or a way back ends it
  bool m_sent = false;                    // the service has the current start
  session::GameSessionView m_view;
  session::GameSessionTarget m_target;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);                         // read on the strand
  session::SessionCore<session::GameSessionView> m_core{*m_parts.host, "remote-game"};  // last member
};

}  // namespace lanshu::client
