#pragma once
// What every program of the client (lanshu, lanshu-cli) sets up before anything else, in this
// order: the thread's name in the log, the folders, the log file, the removal of secret files a
// killed dial of an earlier run left (platform/secret_leftovers.h), the service configuration
// (service.ini), the settings store (qmsoft.ini) and the process's HTTP stack. Keep the object for
// the life of the program: the settings store is uninstalled when it goes.
//
// Thread: the program's first thread.

#include <string>

#include "config/service_config.h"
#include "platform/file_store.h"
#include "platform/paths.h"

namespace lanshu::platform {

class ProgramStart {
 public:
  explicit ProgramStart(const std::string& threadName);
  ~ProgramStart();
  ProgramStart(const ProgramStart&) = delete;
  ProgramStart& operator=(const ProgramStart&) = delete;

  const Paths& folders() const { return m_paths; }
  // The configuration the program hands to its subsystems, value by value.
  const config::ServiceConfig& service() const { return m_service; }

 private:
  const Paths& m_paths;
  config::ServiceConfig m_service;
  FileSettingsStore m_store;
};

}  // namespace lanshu::platform
