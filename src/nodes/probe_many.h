#pragma once
// Probing a whole node list at once. A silent node costs its three attempts of 300 ms; probed one
// after another, n silent nodes kept the user waiting 0.9 x n seconds, and with a few at a time the
// silent nodes beyond them waited for a free place. Every probe of a list (up to the generous
// kMaxProbesInFlight: an ICMP socket is cheap) now runs side by side, so a list costs about one
// silent node's 0.9 s, while the results are still handed over strictly in list order, so
// every consumer decides exactly as if it had probed one node after the other: a result is handed
// over once all results above it have been.

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "nodes/latency.h"

namespace lanshu::nodes {

inline constexpr int kMaxProbesInFlight = 64;

// Called on the thread that runs ProbeMany, once per address, in index order. Returning false
// stops: no further result is handed over and no further probe starts.
using ProbeResultSink = std::function<bool(int index, int latencyMs)>;

// Probes every address with `probe`, up to `maxInFlight` at a time (1 probes one after another),
// and hands the results to `onResult` in index order. A stop requested through `stop` (or a false
// from `onResult`) starts no further probe and hands nothing more over; probes already running end
// by themselves (each within its 0.9 s). Returns how many results were handed over.
//
// Threads: the probes run on threads that ProbeMany starts and joins before it returns; they are
// created by the calling thread and so share its network namespace. `probe` must be safe to call
// from several threads at once (platform::ProbeNode is). Blocks: call it on a worker thread.
int ProbeMany(const std::vector<std::string>& addresses, const Prober& probe, const ProbeResultSink& onResult,
              int maxInFlight = kMaxProbesInFlight, std::stop_token stop = {});

}  // namespace lanshu::nodes
