#pragma once
// The window's one connection to the privileged service (lanshud), over the socket that
// LANSHU_SOCKET names (else /run/lanshu/lanshud.sock). It is made when first needed: at the
// window's start, quietly, and again at a start of either page while the service could not be
// reached or once it was lost (the sessions show their own error views meanwhile); both pages'
// sessions run over it, and are let go before it is replaced.
//
// Thread: the UI thread (the connection's strand). Destroy after the sessions made over it.

#include <functional>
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
  // The service went away after the connection was made.
  bool lost() const { return m_connection != nullptr && !m_connection->connected(); }
  // Runs before a lost connection is replaced: the sessions made over it go first.
  void beforeReplacing(std::function<void()> letSessionsGo) { m_beforeReplacing = std::move(letSessionsGo); }

 private:
  session::SessionHost& m_strand;
  std::function<void()> m_beforeReplacing;
  std::unique_ptr<client::ServiceConnection> m_connection;
};

}  // namespace lanshu::app
