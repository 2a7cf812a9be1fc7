// Wall time of the game page's automatic node choice over 20 game nodes of which 10 never answer,
// with real ICMP against the test responder inside a network namespace of its own (needs root).
// The same choice runs probing one node after another (the silent nodes cost about 10 x 0.9 s),
// probing up to eight at once (the client's setting) and sixteen at once. A summary line prints
// the means side by side with their ratios; the target for the concurrent choice is under 1.2 s.
// Ten silent nodes need ten probes in flight to wait out their 0.9 s together: with eight, two of
// them wait for a free place, so eight at once takes about two rounds of 0.9 s.
//
//   build/release/bench/node_choice_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "nodes/game_node_choice.h"
#include "nodes/probe_many.h"
#include "platform/icmp_probe.h"
#include "support/icmp/icmp_node_network.h"

namespace {

// Mean seconds per choice, by probes in flight.
std::map<int, double>& meanSeconds() {
  static std::map<int, double> means;
  return means;
}

void GameNodeChoiceTwentyNodesTenSilent(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for its network namespace");
    return;
  }
  const int inFlight = static_cast<int>(state.range(0));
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
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto best = lanshu::nodes::fastestGameLine(list, lanshu::platform::ProbeNode, {}, inFlight);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    if (best.node.address != "10.77.4.1") state.SkipWithError("the fastest node was not chosen");
  }
  if (runs > 0) meanSeconds()[inFlight] = total / runs;
  state.SetLabel(inFlight == 1 ? "one after another" : std::to_string(inFlight) + " at once");
}

BENCHMARK(GameNodeChoiceTwentyNodesTenSilent)
    ->ArgName("inFlight")
    ->Arg(1)
    ->Arg(lanshu::nodes::kMaxProbesInFlight)
    ->Arg(16)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& means = meanSeconds();
  const auto sequential = means.find(1);
  if (sequential == means.end()) return 0;
  std::printf("20 nodes, 10 silent: sequential %.2f s", sequential->second);
  for (const auto& [inFlight, seconds] : means) {
    if (inFlight == 1) continue;
    std::printf(" | %d at once %.2f s (ratio %.1fx, target < 1.2 s %s)", inFlight, seconds,
                sequential->second / seconds, seconds < 1.2 ? "met" : "missed");
  }
  std::printf("\n");
  return 0;
}
