#pragma once
// The presenter of the game's accelerating and success pages: maps each GameSessionView the
// session publishes onto the window's controls. It writes only what changed since the last view
// (a whole group again when the session enters a new state), so a view per second costs one or two
// label writes.
//
// Thread: the session's strand (the UI thread).

#include <functional>
#include <optional>

#include "port/window_port.h"
#include "session/game_session_view.h"

namespace lanshu::shell {

class GamePagePresenter {
 public:
  // `showPage` shows a page of the main window's tab control (the shell's own navigation).
  GamePagePresenter(port::WindowPort& port, std::function<void(session::GamePage)> showPage)
      : m_port(port), m_showPage(std::move(showPage)) {}

  void show(const session::GameSessionView& view);

 private:
  void status(int row, const session::StatusLine& line);

  port::WindowPort& m_port;
  std::function<void(session::GamePage)> m_showPage;
  std::optional<session::GameSessionView> m_last;
};

// The page number of the main window's tab control for a page of the game session.
int GamePageIndex(session::GamePage page);

}  // namespace lanshu::shell
