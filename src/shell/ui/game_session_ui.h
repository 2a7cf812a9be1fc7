#pragma once
// Plugs a game acceleration session into the window: the start button of page "单个游戏", the
// return and stop buttons, the tray's "停止加速", the pages' presenter that shows the session's
// views, and the host that is the session's strand on the UI thread (its one-second clock included).
// The session itself comes from the factory the composition root gives: the service's, reached over
// its socket (the program, which runs as the user), or one in this process (the window's tests).
//
// Thread: the UI thread. Create after the shell; destroy before the client state (and the facility
// of a session in this process: the destructor joins the session's workers and cuts off its dial
// observer). The exit clean-up (hooks.stopWorkers) stops the session's workers with the program's.

#include <QObject>
#include <functional>
#include <memory>

#include "session/client_state.h"
#include "session/game_session.h"
#include "session/session_controls.h"
#include "session/session_host.h"
#include "shell/game_page.h"
#include "shell/startup.h"
#include "shell/ui/qt_session_host.h"
#include "widgets/qt_window_port.h"

namespace lanshu::ui {

class AppShell;

// Makes the session the page drives, over the window's strand (the UI thread and its clock).
using GameSessionFactory = std::function<std::unique_ptr<session::GameSessionControl>(session::SessionHost& strand)>;

class GameSessionUi : public QObject {
  Q_OBJECT
 public:
  GameSessionUi(AppShell& shell, shell::StartupHooks& hooks, session::FrontEndState& state,
                const GameSessionFactory& makeSession);
  ~GameSessionUi() override;

  session::GameSessionControl& session() { return *m_session; }

 private:
  void onStartClicked();

  session::FrontEndState& m_state;
  QtSessionHost m_host;
  shell::GamePagePresenter m_presenter;
  std::unique_ptr<session::GameSessionControl> m_session;
};

// A game session in this process over the state's own dialler, with the mode text of the mode
// buttons: for a program that holds the tunnel itself (the window's tests).
GameSessionFactory InProcessGameSession(session::ClientState& state, tunnel::GameTunnelServices services,
                                        tunnel::IpsecRepairActions* repair = nullptr);

// The mode text the success page shows for the dial strategy of the selected mode button: "模式一"
// to "模式四" (GBK); before any click the second button is the selected one.
std::string ModeTextForStrategy(int strategy);

}  // namespace lanshu::ui
