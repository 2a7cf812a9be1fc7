#include "platform/linux/tunnel/tunnel_settings_file.h"

#include <cerrno>

#include "base/log.h"
#include "platform/file_store.h"

namespace lanshu::platform {

tunnel::TunnelSettings LoadTunnelSettings(const std::string& path) {
  if (path.empty()) return {};
  const Result<std::string> bytes = ReadFileBytes(path);
  if (!bytes) {
    if (bytes.error().code != ENOENT) log::warning("tunnel", "cannot read " + path + ": defaults apply");
    return {};
  }
  return tunnel::ParseTunnelSettings(bytes.value());
}

Status StoreTunnelSettings(const std::string& path, const tunnel::TunnelSettings& settings) {
  if (path.empty()) return Status::failure(EINVAL, "no tunnel settings file");
  return ReplaceFileAtomically(path, tunnel::TunnelSettingsText(settings), 0600);
}

}  // namespace lanshu::platform
