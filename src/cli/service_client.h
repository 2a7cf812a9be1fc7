#pragma once
// lanshu-cli's connection to the lanshu service: the commands that accelerate, stop, repair or watch
// run as the user and ask the service, which owns the tunnel and the routes.

#include <memory>

#include "client/service_connection.h"
#include "protocol/messages.h"
#include "session/session_host.h"

namespace lanshu::cli {

// Connected to the service's socket ($LANSHU_SOCKET, else /run/lanshu/lanshud.sock) over `strand`,
// or nullptr after one clear line on stderr: the service is not running (and how to start it), its
// refusal in its own words, or what was wrong with its answer. The caller then exits with 1.
std::unique_ptr<client::ServiceConnection> ConnectToService(session::SessionHost& strand);

// Sends one request whose answer is all there is to say and waits for it: 0 once it is ok (after
// `done`, when given, on stdout), else 1 after its message (or why there was none) on stderr.
int AskService(protocol::Request request, const char* done = nullptr);

}  // namespace lanshu::cli
