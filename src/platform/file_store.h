#pragma once
// Files of the config folder: whole-file reads, atomic replacement, the settings store and the
// service configuration file.

#include <string>

#include "config/service_config.h"
#include "config/settings.h"
#include "base/result.h"

namespace lanshu::platform {

// The whole file. Error code ENOENT when it does not exist, another errno when it cannot be read.
Result<std::string> ReadFileBytes(const std::string& path);

// Replaces `path` with `bytes` so that readers see the old file or the new one, never a part:
// a temporary file in the same folder is written, flushed to disk (fsync) and renamed over the
// old one. On any failure the old file stays as it was and no temporary file is left. The new
// file gets `mode`. The folder is created (0700) when it is missing.
Status ReplaceFileAtomically(const std::string& path, const std::string& bytes, unsigned mode = 0600);

// The settings file at a given path (qmsoft.ini in the configuration folder for the client).
class FileSettingsStore final : public config::SettingsStore {
 public:
  explicit FileSettingsStore(std::string path) : m_path(std::move(path)) {}
  bool read(std::string& bytes) override;
  bool replace(const std::string& bytes) override;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

inline constexpr const char* kServiceConfigFileName = "service.ini";

// The service configuration of the file at `path` (a service.ini) laid over `base`; `base` when
// the file is missing. Since the file may carry the service's secrets, a file that other users
// may read is logged as such (never its values).
config::ServiceConfig LoadServiceConfigFile(const std::string& path,
                                            config::ServiceConfig base = config::DefaultServiceConfig());

// The service configuration of a program: the deployment's service.ini in `programDir` (shipped
// beside the programs; where there is none, a packaged install's `systemFile`, readable by root and the group lanshu), then the user's in `configDir`, each key of the later file winning. A
// secret found in neither is logged as missing, with both places.
inline constexpr const char* kSystemServiceConfig = "/etc/lanshu/service.ini";
config::ServiceConfig LoadServiceConfig(const std::string& programDir, const std::string& configDir,
                                        const std::string& systemFile = kSystemServiceConfig);

}  // namespace lanshu::platform
