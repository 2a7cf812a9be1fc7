/*
 * Reads and writes the two files in the config folder: the tunnel settings, and the protocol that
 * last connected each default-strategy entry. A read falls back to empty or default values when
 * the path is empty or the file can't be read. A missing file (ENOENT) passes silently, while
 * other read errors are logged. Writes replace the whole file atomically with mode 0600.
 */
#include "platform/linux/tunnel/tunnel_settings_file.h"

#include <cerrno>
#include <mutex>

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

tunnel::ProtocolChoices LoadProtocolChoices(const std::string& path) {
  if (path.empty()) return {};
  const Result<std::string> bytes = ReadFileBytes(path);
  if (!bytes) {
    if (bytes.error().code != ENOENT) log::warning("tunnel", "cannot read " + path + ": no protocol is remembered");
    return {};
  }
  return tunnel::ParseProtocolChoices(bytes.value());
}

Status RememberAutoProtocol(const std::string& path, const std::string& entryName, tunnel::AutoProtocol protocol) {
  if (path.empty()) return Status::ok();
  // Two dials of this process never interleave their read and replacement of the file.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  tunnel::ProtocolChoices choices = LoadProtocolChoices(path);
  const auto it = choices.worked.find(entryName);
  // When the same protocol is already recorded, the file is not rewritten.
  if (it != choices.worked.end() && it->second == protocol) return Status::ok();
  choices.worked[entryName] = protocol;
  return ReplaceFileAtomically(path, tunnel::ProtocolChoicesText(choices), 0600);
}

}  // namespace lanshu::platform
