// The process-wide HTTP transport. Kept in the logic layer so that it links without the platform
// layer; the platform installs its stack here (platform::InstallHttpTransport, platform/http_transport.h).
#include <mutex>

#include "web/http_transport.h"

namespace lanshu::web {
namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<HttpTransport>& current() {
  static std::shared_ptr<HttpTransport> transport;
  return transport;
}

}  // namespace

void setHttpTransport(std::shared_ptr<HttpTransport> transport) {
  std::lock_guard lock(registryMutex());
  current() = std::move(transport);
}

std::shared_ptr<HttpTransport> httpTransport() {
  std::lock_guard lock(registryMutex());
  return current();
}

}  // namespace lanshu::web
