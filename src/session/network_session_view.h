#pragma once
// What the network acceleration session shows, as one value (see game_session_view.h): the
// toggle's face, the status line, the current node after an automatic change, the tray's tip.

#include <cstdint>
#include <string>

#include "session/game_session_view.h"
#include "tunnel/acceleration_state.h"

namespace lanshu::session {

enum class NetworkSessionState { Off, Starting, On, Stopping };
const char* NetworkSessionStateName(NetworkSessionState state);

struct NetworkSessionView {
  NetworkSessionState state = NetworkSessionState::Off;
  // The toggle: Start (enabled, start faces), Busy (disabled), Stop (enabled, stop faces).
  tunnel::NetworkButton button = tunnel::NetworkButton::Start;
  // While Busy: the faces it carries (the stop faces once the dial is under way).
  bool stopFaces = false;
  std::string statusText;      // GBK; "" until the session says something
  std::uint64_t statusId = 0;  // counts status texts, so the same text said again is said again
  std::string nodeName;        // the current network node after an automatic change ("" before one)
  std::uint64_t nodeId = 0;
  int latencyMs = 0;
  std::string trayTip;  // "" keeps the tray's tip
  SessionNotice notice;

  bool operator==(const NetworkSessionView&) const = default;
};

}  // namespace lanshu::session
