// The time from a click of the start button to the success page, minus the 1000 ms that the
// success step waits on purpose, with the demo tunnel inside a network namespace of its own (needs
// root): the accelerating page, the route list download from a local server, the dial's states, the
// routes applied by netlink on the TUN interface, the probe through it and the success view. Target: under 300 ms on loopback.
//
//   build/demo/bench/game_session_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>

#include "platform/game_session_platform.h"
#include "platform/http_transport.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "session/client_state.h"
#include "session/game_session.h"
#include "support/http/test_http_server.h"
#include "session/event_loop.h"
#include "support/netns.h"
#include "support/scratch_dir.h"

namespace {

using namespace lanshu;
namespace testing = lanshu::testing;

void ClickToSuccessPage(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for its network namespace");
    return;
  }
  testing::ScratchDir runtime;
  testing::NetNamespace ns("bench");
  if (!ns.ok()) {
    state.SkipWithError("no network namespace");
    return;
  }
  testing::NetNamespace::Enter inside(ns);
  const auto http = platform::MakeHttpTransport();
  testing::http::TestHttpServer backend([](const std::string&, const std::string&) {
    return testing::http::Response(200, "OK",
                                   "add 127.0.60.0 mask 255.255.255.0 IP METRIC default IF IFZ\r\n"
                                   "add 127.0.61.0 mask 255.255.255.0 IP METRIC default IF IFZ");
  });
  const auto facility = platform::MakeDemoTunnelFacility();
  session::ClientState client(*facility);
  session::EventLoop loop;
  session::GameSessionParts parts;
  parts.services = platform::MakeGameTunnelServices("bench-password", runtime.path(), web::HttpFetch(*http));
  parts.host = &loop;
  parts.dialler = &client.dialler;
  parts.acceleration = &client.acceleration;
  session::GameSession game(std::move(parts));
  const session::GameSessionTarget target{"bench node", "127.0.0.11", "demo-hk1", "hkkey11", backend.url("/r.txt"), ""};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    game.startGameAcceleration(target);
    const bool reached = loop.runUntil(
                             [&] {
                               return game.state() == session::GameSessionState::Accelerated ||
                                      game.state() == session::GameSessionState::Error;
                             },
                             std::chrono::seconds(10)) &&
                         game.state() == session::GameSessionState::Accelerated;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime((ms - 1000.0) / 1000.0);
    if (!reached) {
      state.SkipWithError("the success page was not reached");
      break;
    }
    game.StopGameAcceleration();
  }
  client.dialler.HangUpTunnel();
}

BENCHMARK(ClickToSuccessPage)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
