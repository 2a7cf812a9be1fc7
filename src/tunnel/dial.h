#pragma once
// The dialler: ConnectTunnel checks the request and connects its TunnelPlan; the facility's events
// set the DialState and reach the registered observer; HangUpTunnel ends whatever connection the
// client holds. One tunnel exists at a time: each program creates one
// Dialler (in its ClientState) over its facility and hands it to the sessions.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tunnel/dial_params.h"
#include "tunnel/tunnel_event.h"
#include "tunnel/tunnel_facility.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::tunnel {

struct ConnectResult {
  bool underWay = false;
  std::string errorText;  // for the user when !underWay
};

std::string DialErrorText(int code);
std::string DialStateText(std::uint32_t rasState);

// The translation of one remote-access notification (connection state, error code) into an event
// of the entry `entryName`, as the facilities that follow remote-access states make it.
// errorString gives the facility's message for a code (nullopt when it has none: the message then
// is 100 spaces, like an untouched buffer).
TunnelEvent TranslateDialNotification(std::uint32_t rasState, std::uint32_t error,
                                      const std::optional<std::string>& errorString, const std::string& entryName = {});

// Threads: ConnectTunnel runs on the worker of the session that connects; HangUpTunnel and the
// readers on any thread; the facility calls back on its own notification thread. The facility must
// outlive the dialler; the destructor ends the dial it holds, after which the facility calls back
// no more.
class Dialler {
 public:
  // `pause` replaces the pause after a failed dial (3000 ms; tests record it). It always runs on a
  // worker or facility thread, never on the UI thread, so a plain sleep is the default.
  explicit Dialler(TunnelFacility& facility, std::function<void(int ms)> pause = {});
  ~Dialler();
  Dialler(const Dialler&) = delete;
  Dialler& operator=(const Dialler&) = delete;

  TunnelFacility& facility() { return m_facility; }

  ConnectResult ConnectTunnel(const VpnEntryRequest& request, TunnelObserver observer);
  // Ends the current connection, sets dialState to Idle, returns at once.
  void HangUpTunnel();

  DialState dialState() const { return m_dialState.load(); }
  std::string connectedEntryName() const;
  TunnelObserver tunnelObserver() const;

 private:
  void onEvent(const TunnelEvent& event);
  void hangUpConnection();
  void pause(int ms) const;

  TunnelFacility& m_facility;
  const std::function<void(int)> m_pause;
  // Single words are atomics; texts, routines and the connection are replaced whole under the mutex.
  std::atomic<DialState> m_dialState{DialState::Idle};
  mutable std::mutex m_mutex;
  std::unique_ptr<TunnelConnection> m_connection;
  std::string m_connectedEntryName;
  TunnelObserver m_observer;
};

}  // namespace lanshu::tunnel
