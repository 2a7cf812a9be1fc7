#pragma once
// Plugs the game acceleration session into the window: the start button of page "单个游戏", the
// return and stop buttons, the timer 时钟_游戏加速时长, the tray's "停止加速", the game's icon on the
// two pages, and the host that runs the session's results on the UI thread.
//
// Thread: the UI thread. Create after the shell and the tunnel facility; destroy before them (the
// destructor joins the session's workers and cuts off its dial observer).

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/startup.h"
#include "tunnel/game_session.h"

namespace lanshu::ui {

class AppShell;

class GameSessionUi : public QObject, public tunnel::SessionHost {
  Q_OBJECT
 public:
  GameSessionUi(AppShell& shell, app::StartupHooks& hooks, tunnel::IpsecRepairActions* repair = nullptr);
  ~GameSessionUi() override;

  tunnel::GameSession& session() { return *m_session; }

  void postToUi(std::function<void()> task) override;
  void postToUiAfter(int ms, std::function<void()> task) override;

 private:
  void onStartClicked();

  AppShell& m_shell;
  std::atomic<std::int32_t> m_elapsedSeconds{0};
  std::atomic<int> m_selectedMode{2};  // 超级按钮_模式2 is selected in the window's first state
  std::unique_ptr<tunnel::GameSession> m_session;
};

}  // namespace lanshu::ui
