// Applying the domestic route list (add, then delete) inside a network namespace of its own, three
// ways side by side:
//   netlink     our route programming (platform::ApplyRouteText: parse, resolve "default",
//               one paged netlink batch);
//   ip_batch    iproute2's `ip -batch` with the same routes (one request and answer per route);
//   ip_each     one `ip route` process per route, timed on a subset and scaled to the whole list.
// Prints the times and the ratios. Needs root (network namespaces); says so and exits otherwise.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/routes.h"
#include "support/netns.h"
#include "tunnel/route_domestic.h"
#include "tunnel/route_file.h"

namespace {

using lanshu::testing::NetNamespace;
using Clock = std::chrono::steady_clock;

// BM_IpEachScaled runs two `ip` processes per route, for at most this many routes from the front
// of the list, and multiplies its time by the list size over this count.
constexpr std::size_t kEachSubset = 250;  // routes timed with one process each, then scaled

// Built once in main before any benchmark runs and shared by all three through g_setup. addText
// and deleteText are the route list texts passed to ApplyRouteText. batchAdd and batchDelete hold
// the paths of the `ip -batch` files, not their contents. cidrs keeps the domesticBlocks order and
// gives both the ip_each subset and the expected count of applied routes.
struct Setup {
  std::unique_ptr<NetNamespace> gateway;
  std::unique_ptr<NetNamespace> client;
  std::string addText;
  std::string deleteText;
  std::string batchAdd;  // files for ip -batch
  std::string batchDelete;
  std::vector<std::string> cidrs;
};

// Stays null until main has run makeSetup successfully; the benchmark functions dereference it
// without a check, so they may only run after that point.
Setup* g_setup = nullptr;
// A missing name or 0 means no run has been recorded yet; record relies on that to store the first
// run as it is.
std::map<std::string, double> g_secondsPerRun;  // add + delete of the whole list

// Gives the dotted network, a slash and the prefix length, the same destination form for the add
// and the delete lines.
std::string cidrOf(const lanshu::tunnel::DomesticBlock& b) {
  return lanshu::tunnel::FormatDottedIpv4(b.network) + "/" + std::to_string(b.prefixLength);
}

// Returns false only when a namespace cannot be created or the temporary folder cannot be made.
// The veth pair starts in the client namespace with veth1 moved to the gateway. The batch lines
// are written with the same gateway, device and metric as the per-route commands, so each delete
// matches the route its add created.
bool makeSetup(Setup& s) {
  s.gateway = std::make_unique<NetNamespace>("bgw");
  s.client = std::make_unique<NetNamespace>("bcl");
  if (!s.gateway->ok() || !s.client->ok()) return false;
  s.client->ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", s.gateway->name()});
  s.client->ip({"addr", "add", "192.0.2.2/24", "dev", "veth0"});
  s.client->ip({"link", "set", "veth0", "up"});
  s.gateway->ip({"addr", "add", "192.0.2.1/24", "dev", "veth1"});
  s.gateway->ip({"link", "set", "veth1", "up"});
  s.client->ip({"route", "add", "default", "via", "192.0.2.1", "dev", "veth0", "metric", "7"});
  s.addText = lanshu::tunnel::DomesticAddList();
  s.deleteText = lanshu::tunnel::DomesticDeleteList();
  std::string add, del;
  for (const auto& b : lanshu::tunnel::domesticBlocks()) {
    s.cidrs.push_back(cidrOf(b));
    // `ip -batch` reads commands without the leading program name. The delete line leaves out
    // `proto` and is matched by destination, gateway, device and metric.
    add += "route add " + s.cidrs.back() + " via 192.0.2.1 dev veth0 metric 7 proto static\n";
    del += "route del " + s.cidrs.back() + " via 192.0.2.1 dev veth0 metric 7\n";
  }
  // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the path of the folder it
  // created.
  char pattern[] = "/tmp/lanshu-routes-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  s.batchAdd = std::string(pattern) + "/add.batch";
  s.batchDelete = std::string(pattern) + "/delete.batch";
  // Each temporary stream writes and closes at the end of its statement, so both files are
  // complete before any benchmark reads them.
  std::ofstream(s.batchAdd) << add;
  std::ofstream(s.batchDelete) << del;
  return true;
}

// The folder is found by cutting the file name off batchAdd. The empty check covers a Setup whose
// files were never created. The client namespace is released before the gateway.
void removeSetup(Setup& s) {
  if (!s.batchAdd.empty()) {
    unlink(s.batchAdd.c_str());
    unlink(s.batchDelete.c_str());
    rmdir(s.batchAdd.substr(0, s.batchAdd.rfind('/')).c_str());
  }
  s.client.reset();
  s.gateway.reset();
}

// The manual iteration time is what the library reports, while g_secondsPerRun keeps the best run
// for the summary main prints.
void record(const std::string& name, double seconds, benchmark::State& state) {
  state.SetIterationTime(seconds);
  auto& kept = g_secondsPerRun[name];
  kept = kept == 0 ? seconds : std::min(kept, seconds);  // best run: least disturbed by neighbours
}

// Enters the client namespace for the whole function, and the guard leaves it on return. Each
// iteration adds and then deletes the whole list, so every run starts from the same table. The
// checks require every route to be added and as many to be deleted.
void BM_Netlink(benchmark::State& state) {
  NetNamespace::Enter inside(*g_setup->client);
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto added = lanshu::platform::ApplyRouteText(g_setup->addText, "bench add");
    const auto deleted = lanshu::platform::ApplyRouteText(g_setup->deleteText, "bench delete");
    record("netlink", std::chrono::duration<double>(Clock::now() - start).count(), state);
    if (added.applied != static_cast<int>(g_setup->cidrs.size()) || deleted.applied != added.applied) {
      state.SkipWithError("not every route applied");
    }
  }
}

// Stays in the current namespace and lets `ip -n` switch. The two process starts are inside the
// timed span.
void BM_IpBatch(benchmark::State& state) {
  const std::string ns = g_setup->client->name();
  for (auto _ : state) {
    const auto start = Clock::now();
    const int a = lanshu::testing::runCommand({"ip", "-n", ns, "-batch", g_setup->batchAdd});
    const int d = lanshu::testing::runCommand({"ip", "-n", ns, "-batch", g_setup->batchDelete});
    record("ip_batch", std::chrono::duration<double>(Clock::now() - start).count(), state);
    if (a != 0 || d != 0) state.SkipWithError("ip -batch failed");
  }
}

void BM_IpEachScaled(benchmark::State& state) {
  const std::string ns = g_setup->client->name();
  const std::size_t subset = std::min(kEachSubset, g_setup->cidrs.size());
  // For example, with 1000 routes the subset is 250 and the scale is 4.0. With 100 routes the
  // subset is all 100 and the scale is 1.0.
  const double scale = static_cast<double>(g_setup->cidrs.size()) / static_cast<double>(subset);
  for (auto _ : state) {
    const auto start = Clock::now();
    int failures = 0;
    for (std::size_t i = 0; i < subset; ++i) {
      failures += lanshu::testing::runCommand({"ip", "-n", ns, "route", "add", g_setup->cidrs[i], "via", "192.0.2.1",
                                               "dev", "veth0", "metric", "7", "proto", "static"}) != 0;
    }
    for (std::size_t i = 0; i < subset; ++i) {
      failures += lanshu::testing::runCommand({"ip", "-n", ns, "route", "del", g_setup->cidrs[i], "via", "192.0.2.1",
                                               "dev", "veth0", "metric", "7"}) != 0;
    }
    record("ip_each", std::chrono::duration<double>(Clock::now() - start).count() * scale, state);
    if (failures != 0) state.SkipWithError("ip route failed");
  }
}

BENCHMARK(BM_Netlink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IpBatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// A single iteration, whose time is the scaled estimate passed to record.
BENCHMARK(BM_IpEachScaled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // A host without network namespaces prints the reason and exits with 0 rather than failing.
  if (!lanshu::testing::netnsUnavailableReason().empty()) {
    std::printf("routes_bench: skipped: %s\n", lanshu::testing::netnsUnavailableReason().c_str());
    return 0;
  }
  // Only warnings and worse reach stderr.
  lanshu::log::setSink([](const lanshu::log::Record& r) {
    if (r.level >= lanshu::log::Level::Warning) std::fprintf(stderr, "%.*s\n", int(r.message.size()), r.message.data());
  });
  benchmark::Initialize(&argc, argv);
  Setup setup;
  if (!makeSetup(setup)) {
    std::fprintf(stderr, "routes_bench: cannot set up the namespaces\n");
    return 1;
  }
  g_setup = &setup;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::size_t routes = setup.cidrs.size();
  removeSetup(setup);

  std::printf("\nadd + delete of %zu routes (best run; ip_each timed on %zu routes and scaled):\n", routes,
              std::min(kEachSubset, routes));
  for (const auto& [name, seconds] : g_secondsPerRun) {
    // Each run adds and deletes every route, hence 2 × routes operations. For example, 20 ms over
    // 1000 routes gives 10 us per route.
    std::printf("  %-9s %9.1f ms  %7.2f us/route\n", name.c_str(), seconds * 1e3, seconds * 1e6 / (2.0 * routes));
  }
  // operator[] inserts 0 when the netlink benchmark was filtered out, and the ours > 0 test then
  // skips both ratios.
  const double ours = g_secondsPerRun["netlink"];
  if (ours > 0) {
    if (g_secondsPerRun.count("ip_batch")) {
      std::printf("  ip_batch / netlink = %.2f\n", g_secondsPerRun["ip_batch"] / ours);
    }
    if (g_secondsPerRun.count("ip_each"))
      std::printf("  ip_each / netlink  = %.2f\n", g_secondsPerRun["ip_each"] / ours);
  }
  return 0;
}
