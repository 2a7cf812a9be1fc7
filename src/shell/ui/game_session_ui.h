#pragma once
// Plugs the game acceleration session into the window: the start button of page "单个游戏", the
// return and stop buttons, the timer 时钟_游戏加速时长, the tray's "停止加速", the game's icon on the
// two pages, and the host that runs the session's results on the UI thread.
//
// Thread: the UI thread. Create after the shell; destroy before the client state and its facility
// (the destructor joins the session's workers and cuts off its dial observer). The exit clean-up
// (hooks.stopWorkers) stops the session's workers with the program's.

#include <QObject>
#include <QPointer>
#include <memory>

#include "session/client_state.h"
#include "session/game_session.h"
#include "shell/startup.h"
#include "widgets/qt_window_port.h"

namespace lanshu::ui {

class AppShell;

class GameSessionUi : public QObject, public session::SessionHost {
  Q_OBJECT
 public:
  GameSessionUi(AppShell& shell, shell::StartupHooks& hooks, session::ClientState& state,
                tunnel::GameTunnelServices services, tunnel::IpsecRepairActions* repair = nullptr);
  ~GameSessionUi() override;

  session::GameSession& session() { return *m_session; }

  void postToUi(std::function<void()> task) override;
  void postToUiAfter(int ms, std::function<void()> task) override;

 private:
  void onStartClicked();

  session::ClientState& m_state;
  // Results of the session's workers reach the UI thread through the port's own locked queue, in
  // the order of the session's window writes; the thread sanitizer sees that hand-over (Qt's queue
  // is not instrumented).
  QtWindowPort& m_port;
  QPointer<GameSessionUi> m_self{this};
  std::unique_ptr<session::GameSession> m_session;
};

// The mode text the success page shows for the dial strategy of the selected mode button: "模式一"
// to "模式四" (GBK); before any click the second button is the selected one.
std::string ModeTextForStrategy(int strategy);

}  // namespace lanshu::ui
