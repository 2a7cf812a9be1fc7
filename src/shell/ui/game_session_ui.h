#pragma once
// Plugs the game acceleration session into the window: the start button of page "单个游戏", the
// return and stop buttons, the tray's "停止加速", the pages' presenter that shows the session's
// views, and the host that is the session's strand on the UI thread (its one-second clock included).
//
// Thread: the UI thread. Create after the shell; destroy before the client state and its facility
// (the destructor joins the session's workers and cuts off its dial observer). The exit clean-up
// (hooks.stopWorkers) stops the session's workers with the program's.

#include <QObject>
#include <QPointer>
#include <memory>

#include "session/client_state.h"
#include "session/game_session.h"
#include "shell/game_page.h"
#include "shell/startup.h"
#include "shell/ui/qt_session_host.h"
#include "widgets/qt_window_port.h"

namespace lanshu::ui {

class AppShell;

class GameSessionUi : public QObject {
  Q_OBJECT
 public:
  GameSessionUi(AppShell& shell, shell::StartupHooks& hooks, session::ClientState& state,
                tunnel::GameTunnelServices services, tunnel::IpsecRepairActions* repair = nullptr);
  ~GameSessionUi() override;

  session::GameSession& session() { return *m_session; }

 private:
  void onStartClicked();

  session::ClientState& m_state;
  QtSessionHost m_host;
  shell::GamePagePresenter m_presenter;
  std::unique_ptr<session::GameSession> m_session;
};

// The mode text the success page shows for the dial strategy of the selected mode button: "模式一"
// to "模式四" (GBK); before any click the second button is the selected one.
std::string ModeTextForStrategy(int strategy);

}  // namespace lanshu::ui
