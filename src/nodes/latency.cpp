/*
 * Turns a probe's round trip into the whole-millisecond result and maps a result to the latency
 * cell's icon level and text; nothing here keeps state.
 */
#include "nodes/latency.h"

#include <algorithm>

namespace lanshu::nodes {

int roundTripMs(std::chrono::nanoseconds roundTrip) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(roundTrip).count();
  // The lower bound of 1 keeps a sub-millisecond answer, such as 400 µs, which counts as 0 ms,
  // from reading as no answer.
  return static_cast<int>(std::clamp<long long>(ms, 1, 1'000'000));
}

int firstAnsweredAttempt(const std::function<int()>& attempt, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    const int result = attempt();
    if (result > 0) return result;
  }
  return 0;
}

int signalLevel(int latencyMs) {
  if (latencyMs <= 0) return 0;
  if (latencyMs <= 100) return 1;
  if (latencyMs <= 150) return 2;
  if (latencyMs <= 200) return 3;
  if (latencyMs <= 250) return 4;
  return 0;
}

std::string latencyText(int latencyMs) { return std::to_string(latencyMs) + "ms"; }

}  // namespace lanshu::nodes
