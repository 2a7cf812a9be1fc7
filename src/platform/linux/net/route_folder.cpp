#include <unistd.h>

#include "base/log.h"
#include "platform/file_store.h"
#include "platform/routes.h"

namespace lanshu::platform {

FolderRouteStore::FolderRouteStore(std::string folder) : m_folder(std::move(folder)) {
  if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

std::string FolderRouteStore::pathOf(const std::string& name) const { return m_folder + name; }

std::optional<std::string> FolderRouteStore::read(const std::string& name) {
  auto bytes = ReadFileBytes(pathOf(name));
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

bool FolderRouteStore::write(const std::string& name, const std::string& bytes) {
  // Replaced whole: a reader never sees half a list, and a link planted under the name is
  // replaced, never followed.
  const Status written = ReplaceFileAtomically(pathOf(name), bytes, 0600);
  if (!written) log::warning("routes", "cannot write " + pathOf(name) + ": " + written.error().detail);
  return written.isOk();
}

void FolderRouteStore::remove(const std::string& name) { unlink(pathOf(name).c_str()); }

}  // namespace lanshu::platform
