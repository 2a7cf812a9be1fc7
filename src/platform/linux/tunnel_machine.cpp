/*
 * Adapts this machine's route, lookup and probe functions to the tunnel::TunnelMachine interface,
 * each override forwarding to one free function. Route files are kept in a FolderRouteStore over
 * the temporary folder, and applying them passes on the journal given at construction.
 */
#include "platform/tunnel_machine.h"

#include "platform/adapters.h"
#include "platform/icmp_probe.h"
#include "platform/routes.h"

namespace lanshu::platform {
namespace {

class LinuxTunnelMachine final : public tunnel::TunnelMachine {
 public:
  LinuxTunnelMachine(std::string tempDir, Journal* journal)
      : m_tempDir(std::move(tempDir)), m_folder(m_tempDir), m_journal(journal) {}
  tunnel::RouteFolder& routeFolder() override { return m_folder; }
  void applyRouteFile(const std::string& path) override { ApplyRouteFile(path, m_journal); }
  tunnel::TunnelLookups tunnelLookups(const std::string& entryName) override { return KernelTunnelLookups(entryName); }
  std::string tunnelAddress(const std::string& entryName) override { return TunnelAddress(entryName); }
  int probe(const std::string& address) override { return ProbeNode(address); }
  std::string privateFolder() const override { return m_tempDir; }

 private:
  const std::string m_tempDir;
  FolderRouteStore m_folder;
  Journal* m_journal;
};

}  // namespace

std::shared_ptr<tunnel::TunnelMachine> MakeTunnelMachine(const std::string& tempDir, Journal* journal) {
  return std::make_shared<LinuxTunnelMachine>(tempDir, journal);
}

}  // namespace lanshu::platform
