#pragma once
// The dialler: ConnectTunnel writes the entry and starts an asynchronous dial; the facility's
// notifications become a DialState with a text for the registered observer; HangUpTunnel ends
// whatever connection the client holds. One tunnel exists at a time, so the values below are
// process-wide.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tunnel/dial_params.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::platform {
class TunnelFacility;
}

namespace lanshu::tunnel {

enum class DialState { Connected = 0, Progress = 1, Failed = 2, Idle = 3 };

// (text, state): the state text, or for Failed the error code, "|" and the facility's message.
using TunnelObserver = std::function<void(const std::string& text, DialState state)>;

struct ConnectResult {
  bool underWay = false;
  std::string errorText;  // for the user when !underWay
};

// The facility every dial goes through (the program installs the platform's; tests their own).
void setTunnelFacility(platform::TunnelFacility* facility);
platform::TunnelFacility* tunnelFacility();

// The pause after a failed dial (3000 ms). It always runs on a worker or facility thread, never
// on the UI thread, so a plain sleep is the default; tests replace it.
void setDialPause(std::function<void(int ms)> pause);

// Runs on the worker thread of the session that connects.
ConnectResult ConnectTunnel(const VpnEntryRequest& request, TunnelObserver observer);

// Any thread. Ends the current connection, sets dialState to Idle, returns at once.
void HangUpTunnel();

std::string DialErrorText(int code);
std::string DialStateText(std::uint32_t rasState);

// The notifier's translation of one notification. errorString gives the facility's message for a
// code (nullopt when it has none: the text then carries 100 spaces, like an untouched buffer).
struct DialNotification {
  std::string text;
  DialState state = DialState::Progress;
};
DialNotification TranslateDialNotification(std::uint32_t rasState, std::uint32_t error,
                                           const std::optional<std::string>& errorString);

DialState dialState();
std::string connectedEntryName();
TunnelObserver tunnelObserver();

}  // namespace lanshu::tunnel
