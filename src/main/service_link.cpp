/*
 * Makes or returns the window's connection to the service. A live connection is handed back as it
 * is, and a lost one is let go only after the sessions over it. A new one is kept only once it has
 * connected, so a failed try leaves none and the next reach tries again.
 */
#include "service_link.h"

#include "base/log.h"
#include "platform/service_client_socket.h"
#include "shell/service_sessions.h"
#include "text/gbk.h"

namespace lanshu::app {

Result<client::ServiceConnection*> ServiceLink::reach() {
  if (m_connection && !lost()) return m_connection.get();
  if (m_connection) {
    log::info("service", "the service was lost: connecting again");
    if (m_beforeReplacing) m_beforeReplacing();
    m_connection.reset();
  }
  const std::string path = platform::ServiceSocketPath();
  auto connection =
      std::make_unique<client::ServiceConnection>(m_strand, [path] { return platform::ConnectServiceSocket(path); });
  // Failure kinds map to error codes 1 (no service), 2 (refused, with the service's own words) and
  // 3 (protocol), each with text in GBK for the user.
  if (const std::optional<client::ConnectError> failed = connection->connect()) {
    log::warning("service", "no connection to the service at " + path + ": " + failed->message);
    switch (failed->kind) {
      case client::ConnectFailure::NoService:
        return Error{1, shell::ServiceUnreachableText()};
      case client::ConnectFailure::Refused:
        return Error{2, text::utf8ToGbk(failed->message)};
      case client::ConnectFailure::Protocol:
        break;
    }
    return Error{3, text::gbk("加速服务的回答无法识别：") + text::utf8ToGbk(failed->message)};
  }
  log::info("service", "connected to the service at " + path);
  m_connection = std::move(connection);
  return m_connection.get();
}

}  // namespace lanshu::app
