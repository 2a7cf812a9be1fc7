#pragma once
// The window's one connection to the privileged service (lanshud), over the socket that
// LANSHU_SOCKET names (else /run/lanshu/lanshud.sock). It is made when first needed: at the
// window's start, quietly, and again at a start of either page while the service could not be
// reached; both pages' sessions run over it. A service lost later leaves the sessions' own error
// views; the window reaches a restarted service when it starts again.
//
// Thread: the UI thread (the connection's strand). Destroy after the sessions made over it.

#include <memory>
#include <string>

#include "base/result.h"
#include "client/service_connection.h"
#include "session/session_host.h"

namespace lanshu::app {

class ServiceLink {
 public:
  explicit ServiceLink(session::SessionHost& strand) : m_strand(strand) {}

  // The connection, made now when there is none; else the text for the user (GBK): how to start the
  // service, or the service's own refusal.
  Result<client::ServiceConnection*> reach();
  // The connection once made (nullptr before).
  client::ServiceConnection* connection() { return m_connection.get(); }

 private:
  session::SessionHost& m_strand;
  std::unique_ptr<client::ServiceConnection> m_connection;
};

}  // namespace lanshu::app
