#pragma once
// What a front end drives of a tunnel session, wherever the session runs: in this process
// (GameSession, NetworkSession: the service, the tests) or in the privileged service, reached over
// its socket (the window and lanshu-cli, which run as the user). The page's buttons and the tray
// call these; the presenters and printers only see the published views.
//
// Thread: every method on the front end's strand (the UI thread, lanshu-cli's event loop); views
// are published there.

#include <functional>
#include <string>

#include "session/game_session_view.h"
#include "session/network_session_view.h"

namespace lanshu::session {

struct GameSessionTarget;

class GameSessionControl {
 public:
  using ViewListener = std::function<void(const GameSessionView&)>;
  virtual ~GameSessionControl() = default;

  // Every published view goes to `listener`, the current one at once.
  virtual void subscribe(ViewListener listener) = 0;
  virtual const GameSessionView& view() const = 0;
  // The start button: the route list, then the dial.
  virtual void startGameAcceleration(const GameSessionTarget& target) = 0;
  // The stop button, the tray and a lost tunnel: hang-up, the game's page, not active.
  virtual void StopGameAcceleration() = 0;
  // The game part of the tray's "停止加速": false when no game acceleration is active.
  virtual bool stopFromTray() = 0;
  // The way back: the repair when the caption offers it, then back to the game's page.
  virtual void OnReturnClicked() = 0;
  // The exit clean-up: nothing starts later; blocking helpers are stopped and joined.
  virtual void stopWorkers() = 0;

  GameSessionState state() const { return view().state; }
};

class NetworkSessionControl {
 public:
  using ViewListener = std::function<void(const NetworkSessionView&)>;
  virtual ~NetworkSessionControl() = default;

  virtual void subscribe(ViewListener listener) = 0;
  virtual const NetworkSessionView& view() const = 0;
  // The toggle (also the tray's "停止加速"). A click while it is busy does nothing.
  virtual void ToggleNetworkAcceleration() = 0;
  // The network part of the tray's "停止加速": false when nothing of the network page runs.
  virtual bool stopFromTray() = 0;
  // The text of the interval box as the user leaves it: the node change's interval in minutes.
  virtual void setAutoChangeInterval(std::string gbkText) = 0;
  virtual std::string autoChangeInterval() const = 0;
  virtual void stopWorkers() = 0;

  NetworkSessionState state() const { return view().state; }
};

}  // namespace lanshu::session
