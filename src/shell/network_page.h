#pragma once
// The presenter of the network page: maps each NetworkSessionView onto the toggle, the status line,
// the node's name, the tray's tip and the message box. It writes only what the last view changed.
//
// Thread: the session's strand (the UI thread).

#include <optional>

#include "port/window_port.h"
#include "session/network_session_view.h"

namespace lanshu::shell {

class NetworkPagePresenter {
 public:
  explicit NetworkPagePresenter(port::WindowPort& port) : m_port(port) {}
  void show(const session::NetworkSessionView& view);

 private:
  port::WindowPort& m_port;
  std::optional<session::NetworkSessionView> m_last;
};

}  // namespace lanshu::shell
