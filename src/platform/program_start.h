#pragma once
// What every program of the client (lanshu, lanshu-cli) sets up before anything else, in this
// order: the thread's name in the log, the folders (computed, without touching the disk), the log
// file (its folder made), the private temporary folder (made and checked, or the fallback), the
// clean-up of what earlier runs left (unused fallback folders, secret files of a killed dial:
// platform/secret_leftovers.h), the service configuration (service.ini), the settings store
// (qmsoft.ini) and the HTTP stack. The program's composition root keeps the object for the life
// of the program and hands each part down by reference.
//
// Thread: the program's first thread.

#include <memory>
#include <string>

#include "config/service_config.h"
#include "config/settings.h"
#include "platform/file_store.h"
#include "platform/paths.h"
#include "web/http_transport.h"

namespace lanshu::platform {

class ProgramStart {
 public:
  explicit ProgramStart(const std::string& threadName);
  ~ProgramStart();
  ProgramStart(const ProgramStart&) = delete;
  ProgramStart& operator=(const ProgramStart&) = delete;

  // The program's folders; tempDir is the private temporary folder in use (made and checked).
  const Paths& folders() const { return m_paths; }
  // The configuration the program hands to its subsystems, value by value.
  const config::ServiceConfig& service() const { return m_service; }
  // The settings file (qmsoft.ini in the configuration folder), read and written key by key.
  config::Settings& settings() { return m_settings; }
  // The HTTP stack every web client of the program opens its sessions on.
  web::HttpTransport& http() { return *m_http; }

 private:
  Paths m_paths;
  config::ServiceConfig m_service;
  FileSettingsStore m_store;
  config::FileSettings m_settings{m_store};
  std::shared_ptr<web::HttpTransport> m_http;
};

}  // namespace lanshu::platform
