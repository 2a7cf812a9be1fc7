#include "platform/tunnel_machine.h"

#include "platform/adapters.h"
#include "platform/icmp_probe.h"
#include "platform/paths.h"
#include "platform/routes.h"

namespace lanshu::platform {
namespace {

class LinuxTunnelMachine final : public tunnel::TunnelMachine {
 public:
  tunnel::RouteFolder& routeFolder() override { return m_folder; }
  void applyRouteFile(const std::string& path) override { ApplyRouteFile(path); }
  tunnel::TunnelLookups tunnelLookups(const std::string& entryName) override { return KernelTunnelLookups(entryName); }
  std::string tunnelAddress(const std::string& entryName) override { return TunnelAddress(entryName); }
  int probe(const std::string& address) override { return ProbeNode(address); }
  std::string privateFolder() const override { return paths().tempDir; }

 private:
  FolderRouteStore m_folder = TempRouteFolder();
};

}  // namespace

std::shared_ptr<tunnel::TunnelMachine> MakeTunnelMachine() { return std::make_shared<LinuxTunnelMachine>(); }

}  // namespace lanshu::platform
