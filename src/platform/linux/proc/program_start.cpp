#include "platform/program_start.h"

#include "base/log.h"
#include "platform/http_transport.h"
#include "platform/log_file.h"
#include "platform/secret_leftovers.h"

namespace lanshu::platform {
namespace {

// Names the thread and opens the log before anything else, so that what follows is logged with
// the thread's name; the log's folder is made here, where it is first used.
Paths startLogged(const std::string& threadName) {
  log::setThreadName(threadName);
  Paths paths = ComputePaths();
  if (const Status made = MakeFolders(paths.stateDir); !made) log::error("paths", made.error().detail);
  InstallLogFile(paths.stateDir);
  return paths;
}

// The private temporary folder in use, and the clean-up of what earlier runs left there and
// beside it: run once here, at start-up, by the program's owner.
void takeTempFolder(Paths& paths) {
  const std::string computed = paths.tempDir;
  Result<std::string> folder = PrepareTempFolder(computed);
  if (!folder) return;  // logged; the folder stays as computed and what needs it fails there
  paths.tempDir = folder.value();
  if (paths.tempDir == computed) RemoveUnusedFallbackTempFolders("/tmp/");
  RemoveLeftoverSecretFiles(paths.tempDir);
}

}  // namespace

ProgramStart::ProgramStart(const std::string& threadName)
    : m_paths(startLogged(threadName)),
      m_service((takeTempFolder(m_paths), LoadServiceConfig(m_paths.programDir, m_paths.configDir))),
      m_store(m_paths.configDir + "qmsoft.ini"),
      m_http(MakeHttpTransport()) {}

ProgramStart::~ProgramStart() = default;

}  // namespace lanshu::platform
