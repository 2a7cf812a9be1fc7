/*
 * Tests the latency rules: signal levels by millisecond band, the latency cell text, rounding of
 * measured round trips, and trying attempts until one answers.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "nodes/latency.h"

namespace lanshu::nodes {
namespace {

using namespace std::chrono_literals;

TEST(LatencyRules, SignalLevels) {
  struct Case {
    int ms;
    int level;
  };
  // The bands are 1–100 ms level 1, 101–150 level 2, 151–200 level 3 and 201–250 level 4; 0 ms and
  // anything above 250 give level 0.
  const Case cases[] = {{0, 0},   {1, 1},   {35, 1},  {100, 1}, {101, 2}, {150, 2},
                        {151, 3}, {200, 3}, {201, 4}, {250, 4}, {251, 0}, {999, 0}};
  for (const auto& c : cases) EXPECT_EQ(signalLevel(c.ms), c.level) << c.ms << " ms";
}

TEST(LatencyRules, CellTextAndRoundTrips) {
  EXPECT_EQ(latencyText(35), "35ms");
  EXPECT_EQ(latencyText(0), "0ms");
  // An answer is never 0 ms: 0 means "no answer".
  EXPECT_EQ(roundTripMs(0us), 1);
  EXPECT_EQ(roundTripMs(200us), 1);
  EXPECT_EQ(roundTripMs(1999us), 1);
  // 40 700 µs gives 40 ms, and results under 2 ms give 1.
  EXPECT_EQ(roundTripMs(40'700us), 40);
}

TEST(LatencyRules, FirstAnsweredAttemptCounts) {
  struct Case {
    std::vector<int> attempts;  // what each attempt would give
    int result;
    int made;  // attempts actually made
  };
  const Case cases[] = {
      {{12, 30, 40}, 12, 1},
      {{0, 0, 25}, 25, 3},  // earlier failures add nothing
      {{0, 0, 0}, 0, 3},
      {{0, 7, 9}, 7, 2},
  };
  for (const auto& c : cases) {
    size_t made = 0;
    // The lambda counts its calls, so `made` shows that attempts stop at the first nonzero result,
    // and that there are at most three.
    EXPECT_EQ(firstAnsweredAttempt([&] { return c.attempts[made++]; }), c.result);
    EXPECT_EQ(made, static_cast<size_t>(c.made));
  }
}

}  // namespace
}  // namespace lanshu::nodes
