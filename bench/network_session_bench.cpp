// The network page's foreign start (write the two domestic route files, apply the 5523 add lines
// through the default gateway by netlink, dial the demo tunnel until Connected and the probe
// through it), and its stop (hang-up, the 5523 delete lines), inside a network namespace of its own
// whose default gateway is a veth peer in a second namespace (needs root).
//
//   build/demo/bench/network_session_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/workers.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "platform/network_session_platform.h"
#include "session/client_state.h"
#include "session/network_session.h"
#include "support/netns.h"
#include "session/event_loop.h"
#include "support/scratch_dir.h"
#include "text/gbk.h"

namespace {

using namespace lanshu;
namespace testing = lanshu::testing;
using Ms = std::chrono::duration<double, std::milli>;

// Arg 0: the time of the start, click to "加速成功！"; arg 1: the time of the stop's click.
void ForeignStartAndStop(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for its network namespaces");
    return;
  }
  // The private temporary folder of the runs: route files and entries.
  static testing::ScratchDir runtime;
  testing::NetNamespace ns("netbench");
  testing::NetNamespace gateway("netbenchgw");
  if (!ns.ok() || !gateway.ok() ||
      testing::runCommand({"ip", "link", "add", "vb0", "netns", ns.name(), "type", "veth", "peer", "name", "vb1",
                           "netns", gateway.name()}) != 0) {
    state.SkipWithError("no network namespaces");
    return;
  }
  ns.ip({"link", "set", "lo", "up"});
  ns.ip({"addr", "add", "192.0.2.2/24", "dev", "vb0"});
  ns.ip({"link", "set", "vb0", "up"});
  gateway.ip({"addr", "add", "192.0.2.1/24", "dev", "vb1"});
  gateway.ip({"link", "set", "vb1", "up"});
  ns.ip({"route", "add", "default", "via", "192.0.2.1"});
  testing::NetNamespace::Enter inside(ns);

  const auto facility = platform::MakeDemoTunnelFacility();
  session::ClientState client(*facility);
  client.nodes.setCurrentNetworkNode({text::gbk("香港全局"), "127.0.0.21", "net-hk1", "hkpass21", "0"});
  client.acceleration.selectedNetworkMode.store(tunnel::NetworkModeButton::Foreign);
  session::EventLoop loop;
  std::string status;
  const tunnel::NetworkTunnelServices services = platform::MakeNetworkTunnelServices(runtime.path());
  session::NetworkSessionParts parts;
  parts.host = &loop;
  parts.dialler = &client.dialler;
  parts.nodes = &client.nodes;
  parts.acceleration = &client.acceleration;
  parts.services = services;
  session::NetworkSession session(std::move(parts));
  session.subscribe([&](const session::NetworkSessionView& view) { status = text::gbkToUtf8(view.statusText); });
  const bool measureStop = state.range(0) == 1;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    session.ToggleNetworkAcceleration();
    const bool connected = loop.runUntil(
                               [&] {
                                 return status.rfind("加速成功！", 0) == 0 || status.find("失败") != std::string::npos;
                               },
                               std::chrono::seconds(20)) &&
                           status.rfind("加速成功！", 0) == 0;
    const double startMs = Ms(std::chrono::steady_clock::now() - start).count();
    if (!connected) {
      state.SkipWithError(("no connection: " + status).c_str());
      break;
    }
    // A stop is complete once the tunnel is gone and the delete list applied (the session's worker).
    start = std::chrono::steady_clock::now();
    session.ToggleNetworkAcceleration();
    loop.runUntil([&] { return session.workersRunning() == 0; }, std::chrono::seconds(20));
    const double stopMs = Ms(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime((measureStop ? stopMs : startMs) / 1000.0);
    status.clear();
  }
  session.stopWorkers();
  client.dialler.HangUpTunnel();
}

BENCHMARK(ForeignStartAndStop)
    ->ArgName("stop")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
