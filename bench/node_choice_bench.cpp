// Wall time of the game page's automatic node choice over 20 game nodes of which 10 never answer,
// with real ICMP against the test responder inside a network namespace of its own (needs root).
// The probes run one after another, so the silent nodes cost about 10 x 0.9 s.
//
//   build/release/bench/node_choice_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nodes/game_node_choice.h"
#include "platform/icmp_probe.h"
#include "support/icmp/icmp_node_network.h"
#include "support/recording_window_port.h"

namespace {

void GameNodeChoiceTwentyNodesTenSilent(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for its network namespace");
    return;
  }
  std::vector<lanshu::testing::IcmpNode> nodes;
  std::string list;
  for (int i = 1; i <= 20; ++i) {
    const std::string address = "10.77.4." + std::to_string(i);
    // Answering nodes at 20, 30, ... 110 ms, interleaved with silent ones.
    nodes.push_back({address, i % 2 ? std::to_string(10 + 10 * ((i + 1) / 2)) : "silent"});
    list += "node " + std::to_string(i) + "||" + address + "||user||key\r\n";
  }
  lanshu::testing::IcmpNodeNetwork net(nodes);
  if (!net.ok()) {
    state.SkipWithError("the ICMP responder network could not be set up");
    return;
  }
  lanshu::testing::NetNamespace::Enter inside(net.ns());
  lanshu::testing::RecordingWindowPort window;
  lanshu::nodes::CurrentNodes current;
  for (auto _ : state) {
    const auto chosen = lanshu::nodes::chooseGameNodeFromList(list, window, current, lanshu::platform::ProbeNode);
    if (!chosen || chosen->address != "10.77.4.1") state.SkipWithError("the fastest node was not chosen");
  }
}

BENCHMARK(GameNodeChoiceTwentyNodesTenSilent)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
