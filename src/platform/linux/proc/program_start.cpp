#include "platform/program_start.h"

#include "base/log.h"
#include "config/settings.h"
#include "platform/http_transport.h"
#include "platform/log_file.h"
#include "platform/secret_leftovers.h"

namespace lanshu::platform {
namespace {

// Names the thread before the folders are worked out, so that what that logs carries the name.
const Paths& namedThreadPaths(const std::string& threadName) {
  log::setThreadName(threadName);
  return paths();
}

}  // namespace

ProgramStart::ProgramStart(const std::string& threadName)
    : m_paths(namedThreadPaths(threadName)),
      m_service((InstallLogFile(m_paths.stateDir), RemoveLeftoverSecretFiles(),
                 LoadServiceConfig(m_paths.programDir, m_paths.configDir))),
      m_store(m_paths.configDir + "qmsoft.ini") {
  config::setSettingsStore(&m_store);
  InstallHttpTransport();
}

ProgramStart::~ProgramStart() { config::setSettingsStore(nullptr); }

}  // namespace lanshu::platform
