#pragma once
// The owners of the window client, made once by main() and handed down by reference: nothing the
// client holds is a process-wide value. In the order of creation (destroyed in reverse): the
// program's start (folders, log, the temporary folder and the start-up clean-up, service
// configuration, settings file, HTTP stack), the front end's state (current game, nodes,
// acceleration words) and the workers. The window runs as the user and makes no tunnel: the
// sessions run in the privileged service (service_link.h). The workers are stopped and joined in
// the exit clean-up and again at the end of main(), before any window or state they were given
// goes; their object outlives the windows only as an empty shell.
//
// Thread: the UI thread.

#include "base/workers.h"
#include "platform/program_start.h"
#include "session/client_state.h"

namespace lanshu::app {

class ClientContext {
 public:
  ClientContext() : m_start("ui") {}
  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;

  const platform::Paths& folders() const { return m_start.folders(); }
  const config::ServiceConfig& service() const { return m_start.service(); }
  config::Settings& settings() { return m_start.settings(); }
  web::HttpTransport& http() { return m_start.http(); }
  session::FrontEndState& state() { return m_state; }
  base::Workers& workers() { return m_workers; }

 private:
  platform::ProgramStart m_start;
  session::FrontEndState m_state;
  base::Workers m_workers;
};

}  // namespace lanshu::app
