/*
 * Opens lanshu-cli's connection to the service and turns each kind of connect failure into one
 * stderr line and a null result.
 */
#include "cli/service_client.h"

#include "cli/command.h"
#include "platform/service_client_socket.h"

namespace lanshu::cli {

std::unique_ptr<client::ServiceConnection> ConnectToService(session::SessionHost& strand) {
  const std::string path = platform::ServiceSocketPath();
  // The path is read once and captured by value in the factory that the connection calls to open
  // its socket.
  auto connection =
      std::make_unique<client::ServiceConnection>(strand, [path] { return platform::ConnectServiceSocket(path); });
  // No error means the connection is up, and ownership passes to the caller.
  const std::optional<client::ConnectError> error = connection->connect();
  if (!error) return connection;
  switch (error->kind) {
    case client::ConnectFailure::NoService:
      failure("the lanshu service is not running (socket " + path + "): start it with sudo systemctl start lanshud");
      break;
    case client::ConnectFailure::Refused:
      failure(error->message);
      break;
    case client::ConnectFailure::Protocol:
      failure("the lanshu service (socket " + path + ") answered unexpectedly: " + error->message);
      break;
  }
  // Each failure kind reaches this line after printing its own message.
  return nullptr;
}

}  // namespace lanshu::cli
