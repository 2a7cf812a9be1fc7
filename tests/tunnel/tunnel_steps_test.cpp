// The sessions' tunnel steps over a machine whose route folder is a real one and whose kernel
// verbs are recorded: which file is applied, with what in it at that moment, and what the requests
// name.

#include "tunnel/tunnel_steps.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/routes.h"
#include "support/scratch_dir.h"
#include "tunnel/route_domestic.h"
#include "tunnel/vpn_entry_requests.h"

namespace lanshu::tunnel {
namespace {

class RecordingMachine final : public TunnelMachine {
 public:
  // m_folder is declared before m_private, so it is built from a copy of folder before the move
  // takes it for m_private; swapping the field order would build the store from a moved-from
  // string.
  explicit RecordingMachine(std::string folder) : m_folder(folder), m_private(std::move(folder)) {}
  RouteFolder& routeFolder() override { return m_folder; }
  // Reads the file as it is at the moment of applying, so a test sees what the steps had written
  // into it by then, not what the folder holds later.
  void applyRouteFile(const std::string& path) override {
    std::lock_guard lock(m_mutex);
    applied.push_back({path, testing::readFile(path)});
  }
  TunnelLookups tunnelLookups(const std::string& entryName) override {
    return {[this, entryName] { return tunnelAddress(entryName); },
            [](const std::string& address) { return address == "10.8.0.7" ? std::uint32_t{14} : 0u; }};
  }
  std::string tunnelAddress(const std::string& entryName) override {
    std::lock_guard lock(m_mutex);
    askedAddressOf.push_back(entryName);
    // Only the entry named "lanshu" has an address here; every other name gets an empty string, as
    // an entry that is not connected would.
    return entryName == "lanshu" ? "10.8.0.7" : "";
  }
  int probe(const std::string& address) override { return address == "10.9.0.1" ? 23 : 0; }
  std::string privateFolder() const override { return m_private; }

  struct Applied {
    std::string path;
    std::string text;
    bool operator==(const Applied&) const = default;
  };
  std::vector<Applied> applied;
  std::vector<std::string> askedAddressOf;

 private:
  // Guards applied and askedAddressOf, which the steps may fill from more than one thread.
  std::mutex m_mutex;
  platform::FolderRouteStore m_folder;
  std::string m_private;
};

TEST(TunnelSteps, TheGameListIsFilledForTheTunnelBeforeItIsApplied) {
  testing::ScratchDir dir;
  auto machine = std::make_shared<RecordingMachine>(dir.path());
  const GameTunnelServices game =
      GameTunnelSteps(machine, "game-password", [](const std::string&) { return std::string(); });
  testing::writeFile(dir / kGameRouteFile, "add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ");
  game.applyGameRoutes("lanshu");
  ASSERT_EQ(machine->applied.size(), 1u);
  EXPECT_EQ(machine->applied[0],
            (RecordingMachine::Applied{dir / kGameRouteFile,
                                       "add 1.2.3.0 mask 255.255.255.0 10.8.0.7 METRIC default IF 14"}));
  EXPECT_EQ(game.tunnelAddress("lanshu"), "10.8.0.7");
  EXPECT_EQ(game.tunnelAddress("other"), "");
  EXPECT_EQ(game.probe("10.9.0.1"), 23);

  const VpnEntryRequest r = game.dialRequest("10.9.0.1", "player", "key");
  EXPECT_EQ(r.entryName, kTunnelEntryName);
  EXPECT_EQ(r.serverAddress, "10.9.0.1");
  EXPECT_EQ(r.password, "game-password");
  EXPECT_EQ(r.preSharedKey, "key");
  EXPECT_EQ(r.vpnStrategy, kVsL2tpOnly);
  // The phonebook lies in the machine's private folder, which is the scratch folder in this test.
  EXPECT_EQ(r.phonebookPath, dir / "test.pbk");
}

TEST(TunnelSteps, TheForeignListsAreWrittenAndAppliedByName) {
  testing::ScratchDir dir;
  auto machine = std::make_shared<RecordingMachine>(dir.path());
  const NetworkTunnelServices network = NetworkTunnelSteps(machine);
  // The lists must be written before they are applied, because the machine records each file's
  // text when it is applied.
  ASSERT_TRUE(network.writeForeignRouteFiles());
  network.applyRouteFile(kForeignAddRouteFile);
  network.applyRouteFile(kForeignDeleteRouteFile);
  EXPECT_EQ(machine->applied,
            (std::vector<RecordingMachine::Applied>{{dir / kForeignAddRouteFile, DomesticAddList()},
                                                    {dir / kForeignDeleteRouteFile, DomesticDeleteList()}}));
  EXPECT_EQ(network.tunnelAddress(), "10.8.0.7");
  // Network steps take no entry name; the record shows they ask by kTunnelEntryName.
  EXPECT_EQ(machine->askedAddressOf.back(), kTunnelEntryName);

  // Strategy 0 (no mode chosen yet) goes out as it is.
  for (const std::int32_t strategy : {0, 1, 3, 7, 10}) {
    // The same secret fills both the password and the pre-shared key, and traffic is routed wholly
    // through the tunnel, whatever the strategy.
    const VpnEntryRequest r = network.dialRequest({"线路", "10.9.0.2", "net-user", "net-pass", "0"}, strategy);
    EXPECT_EQ(r.vpnStrategy, static_cast<std::uint32_t>(strategy));
    EXPECT_EQ(r.password, "net-pass");
    EXPECT_EQ(r.preSharedKey, "net-pass");
    EXPECT_TRUE(r.routeAllTraffic);
    EXPECT_EQ(r.phonebookPath, dir / "testwl.pbk");
  }
}

}  // namespace
}  // namespace lanshu::tunnel
