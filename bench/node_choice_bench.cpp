// Wall time of the game page's automatic node choice over 20 game nodes of which 10 never answer,
// with real ICMP against the test responder inside a network namespace of its own (needs root).
// The same choice runs probing one node after another (the silent nodes cost about 10 x 0.9 s) and
// with every probe in flight at once (the client's setting). Beside it, fping probes the same
// namespace with the same three attempts of 300 ms (`fping -t 300 -r 2 -B 1`), timed the same way.
// A summary table prints ours, fping's and the ratio; the target is the choice within 1.0 s and at
// or below fping.
//
//   build/demo/bench/node_choice_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "nodes/game_node_choice.h"
#include "support/netns.h"
#include "nodes/probe_many.h"
#include "platform/icmp_probe.h"
#include "support/icmp/icmp_node_network.h"

namespace {

// Mean seconds per choice, by probes in flight.
std::map<int, double>& meanSeconds() {
  static std::map<int, double> means;
  return means;
}
double& fpingMeanSeconds() {
  static double seconds = 0;
  return seconds;
}
std::vector<std::string> addresses() {
  std::vector<std::string> all;
  for (int i = 1; i <= 20; ++i) all.push_back("10.77.4." + std::to_string(i));
  return all;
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

// fping over the same namespace: every address, three attempts of 300 ms, no back-off.
void FpingTwentyNodesTenSilent(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for its network namespace");
    return;
  }
  std::vector<lanshu::testing::IcmpNode> nodes;
  const std::vector<std::string> all = addresses();
  for (int i = 1; i <= 20; ++i)
    nodes.push_back({all[static_cast<size_t>(i - 1)], i % 2 ? std::to_string(10 + 10 * ((i + 1) / 2)) : "silent"});
  lanshu::testing::IcmpNodeNetwork net(nodes);
  if (!net.ok()) {
    state.SkipWithError("the ICMP responder network could not be set up");
    return;
  }
  std::vector<std::string> command = {"ip", "netns", "exec", net.ns().name(), "fping", "-q", "-t", "300",
                                      "-r", "2", "-B", "1"};
  command.insert(command.end(), all.begin(), all.end());
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = lanshu::testing::runCommand(command);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    if (rc < 0) state.SkipWithError("fping could not be run (scripts/setup installs it)");
  }
  if (runs > 0) fpingMeanSeconds() = total / runs;
}

BENCHMARK(GameNodeChoiceTwentyNodesTenSilent)
    ->ArgName("inFlight")
    ->Arg(1)
    ->Arg(lanshu::nodes::kMaxProbesInFlight)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FpingTwentyNodesTenSilent)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& means = meanSeconds();
  const auto sequential = means.find(1);
  if (sequential == means.end()) return 0;
  std::printf("20 nodes, 10 silent: one after another %.2f s\n", sequential->second);
  const auto atOnce = means.find(lanshu::nodes::kMaxProbesInFlight);
  const double fping = fpingMeanSeconds();
  if (atOnce != means.end() && fping > 0) {
    std::printf("| lanshu (all at once) | fping -t 300 -r 2 -B 1 | ratio |\n|---|---|---|\n");
    std::printf("| %.2f s | %.2f s | %.2fx |\n", atOnce->second, fping, atOnce->second / fping);
    std::printf("target: within 1.0 s %s, at or below fping %s\n", atOnce->second <= 1.0 ? "met" : "missed",
                atOnce->second <= fping ? "met" : "missed");
  }
  return 0;
}
