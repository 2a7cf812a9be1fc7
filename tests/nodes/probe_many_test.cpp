/*
 * Tests ProbeMany, which probes each address of a list with a Prober, hands every result to a sink
 * as (index, latency) in list order on the calling thread, and keeps no more than the given number
 * of probes running at once. A false answer from the sink or a requested stop ends it early, and
 * its return value counts the results the sink accepted. CountingProber measures how many probes
 * overlap, so the tests can check the concurrency cap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nodes/probe_many.h"

namespace lanshu::nodes {
namespace {

using namespace std::chrono_literals;

// A probe that answers "N" with N after a jittered few milliseconds, and counts how many probes
// run at the same time.
struct CountingProber {
  std::atomic<int> running = 0;
  std::atomic<int> peak = 0;
  std::atomic<int> calls = 0;
  Prober fn() {
    return [this](const std::string& address) {
      ++calls;
      const int now = ++running;
      int seen = peak.load();
      // On failure compare_exchange_weak reloads seen, so the loop ends once peak already holds a
      // value at least as large as now.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      // Seeded per thread so the probing threads share no generator; the sleep is 2 to 16 ms.
      thread_local std::minstd_rand jitter(std::hash<std::thread::id>{}(std::this_thread::get_id()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2 + jitter() % 15));
      --running;
      // The latency is the number the address spells, so "105" gives 105 and each result shows
      // which index it belongs to.
      return std::stoi(address);
    };
  }
};

std::vector<std::string> numbered(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::to_string(100 + i));
  return out;
}

TEST(ProbeMany, HandsResultsOverInOrderWithAtMostEightRunning) {
  struct Case {
    int count;
    int maxInFlight;
    int peakAtMost;
  };
  // The peak may not exceed the smaller of count and maxInFlight; a count of 0 must return 0
  // without calling the sink.
  for (const Case c : {Case{30, 8, 8}, Case{5, 8, 5}, Case{12, 1, 1}, Case{0, 8, 0}}) {
    CountingProber probe;
    std::vector<std::pair<int, int>> handed;
    const auto callerThread = std::this_thread::get_id();
    const int n = ProbeMany(
        numbered(c.count), probe.fn(),
        [&](int index, int latency) {
          EXPECT_EQ(std::this_thread::get_id(), callerThread);
          handed.emplace_back(index, latency);
          return true;
        },
        c.maxInFlight);
    EXPECT_EQ(n, c.count);
    ASSERT_EQ(handed.size(), static_cast<size_t>(c.count));
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(handed[static_cast<size_t>(i)], std::make_pair(i, 100 + i));
    EXPECT_LE(probe.peak.load(), c.peakAtMost) << c.count << " nodes, " << c.maxInFlight << " at once";
    // Only with at least eight nodes and eight slots must probes overlap.
    if (c.count >= 8 && c.maxInFlight == 8) {
      EXPECT_GE(probe.peak.load(), 2) << "the probes never overlapped";
    }
  }
}

TEST(ProbeMany, StopsOnRequestOrRefusal) {
  // The sink refuses the fourth result: nothing more is handed over and the rest is never probed.
  CountingProber probe;
  std::vector<int> handed;
  EXPECT_EQ(ProbeMany(
                numbered(200), probe.fn(),
                [&](int index, int) {
                  handed.push_back(index);
                  // Index 3 is refused: it is still handed over, but the return value counts only
                  // the three accepted results.
                  return index < 3;
                },
                4),
            3);
  EXPECT_EQ(handed, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_LT(probe.calls.load(), 200);
  // Zero running means every probe had ended before ProbeMany returned.
  EXPECT_EQ(probe.running.load(), 0);  // every probing thread has ended

  // A stop requested while the caller waits for a slow first result returns without it.
  std::stop_source stop;
  std::atomic<int> slowCalls = 0;
  const Prober slow = [&](const std::string&) {
    ++slowCalls;
    std::this_thread::sleep_for(200ms);
    return 1;
  };
  std::thread stopper([&] {
    // The stop comes well before any 200 ms probe can end, so no result is ready.
    std::this_thread::sleep_for(30ms);
    stop.request_stop();
  });
  int results = 0;
  EXPECT_EQ(ProbeMany(
                numbered(100), slow,
                [&](int, int) {
                  ++results;
                  return true;
                },
                8, stop.get_token()),
            0);
  stopper.join();
  EXPECT_EQ(results, 0);
  // Only the first batch of at most eight probes may have started.
  EXPECT_LE(slowCalls.load(), 8);
}

}  // namespace
}  // namespace lanshu::nodes
