// The demo tunnel's share of a game acceleration: from ConnectTunnel to Connected (the dial's
// states, the TUN interface, its routes) and from HangUpTunnel until the interface is gone, with
// the default pauses and without them, inside a network namespace of its own (needs root).
//
//   build/demo/bench/demo_tunnel_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/adapters.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "support/netns.h"
#include "tunnel/dial.h"

namespace {

using namespace lanshu;

struct Waiter {
  std::mutex mutex;
  std::condition_variable changed;
  bool connected = false;
  tunnel::TunnelObserver observer() {
    return [this](const tunnel::TunnelEvent& event) {
      std::lock_guard lock(mutex);
      if (event.state() == tunnel::DialState::Connected) connected = true;
      changed.notify_all();
    };
  }
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [this] { return connected; });
  }
};

void DemoTunnelDialToConnected(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for its network namespace");
    return;
  }
  lanshu::testing::NetNamespace ns("bench");
  lanshu::testing::NetNamespace::Enter inside(ns);
  platform::DemoTunnelConfig config;
  config.stepPause = std::chrono::milliseconds(state.range(0));
  const auto facility = platform::MakeDemoTunnelFacility(config);
  tunnel::Dialler dialler(*facility);
  tunnel::VpnEntryRequest request;
  request.entryName = "lanshu";
  request.serverAddress = "127.0.0.11";
  request.userName = "player";
  request.password = "pw";
  request.vpnStrategy = 1;
  for (auto _ : state) {
    Waiter waiter;
    if (!dialler.ConnectTunnel(request, waiter.observer()).underWay || !waiter.wait()) {
      state.SkipWithError("the demo dial did not connect");
      break;
    }
    state.PauseTiming();
    dialler.HangUpTunnel();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!platform::FirstIpv4OfInterface("lanshu").empty() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
  }
}

// Argument: the pause between steps in ms (25 is the default; 0 shows the cost of the interface).
BENCHMARK(DemoTunnelDialToConnected)->Arg(25)->Arg(0)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
