#pragma once
// The owners of the window client, made once by main() and handed down by reference: nothing the
// client holds is a process-wide value. In the order of creation (destroyed in reverse): the
// program's start (folders, log, the temporary folder and the start-up clean-up, service
// configuration, settings file, HTTP stack), the tunnel facility, the client's state over it, and
// the workers. The workers are stopped and joined in the exit clean-up and again at the end of
// main(), before any window or state they were given goes; their object outlives the windows only
// as an empty shell.
//
// Thread: the UI thread.

#include <memory>

#include "base/workers.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "platform/program_start.h"
#include "session/client_state.h"
#include "tunnel/tunnel_facility.h"

namespace lanshu::app {

class ClientContext {
 public:
  ClientContext()
      : m_start("ui"),
        m_facility(platform::MakeConfiguredTunnelFacility(m_start.service().facility, m_start.folders())),
        m_state(*m_facility) {}
  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;

  const platform::Paths& folders() const { return m_start.folders(); }
  const config::ServiceConfig& service() const { return m_start.service(); }
  config::Settings& settings() { return m_start.settings(); }
  web::HttpTransport& http() { return m_start.http(); }
  // The facility lives as long as the state that dials through it.
  tunnel::TunnelFacility& facility() { return *m_facility; }
  session::ClientState& state() { return m_state; }
  base::Workers& workers() { return m_workers; }

 private:
  platform::ProgramStart m_start;
  std::unique_ptr<tunnel::TunnelFacility> m_facility;
  session::ClientState m_state;
  base::Workers m_workers;
};

}  // namespace lanshu::app
