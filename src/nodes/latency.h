#pragma once
// Latency probe results and how they are shown. A probe result is the round trip in whole
// milliseconds from up to three ICMP echoes of 300 ms; 0 means that no echo was answered, and
// every consumer treats 0 as unreachable.

#include <chrono>
#include <functional>
#include <string>

namespace lanshu::nodes {

// ProbeNode's shape: address (dotted IPv4 or host name, GBK) -> probe result. Logic takes it
// injected; the program passes platform::ProbeNode.
using Prober = std::function<int(const std::string& address)>;

inline constexpr int kProbeAttempts = 3;
inline constexpr int kProbeAttemptTimeoutMs = 300;
// The running minimum of both choices starts here.
inline constexpr int kNoLatencyYet = 999;

// The result of an answered echo: whole milliseconds, at least 1, since 0 means "no answer" and a
// node on the same network answers in well under a millisecond.
int roundTripMs(std::chrono::nanoseconds roundTrip);

// Runs `attempt` (returning a probe result) up to `attempts` times and returns the first non-zero
// result, or 0 when none answered. Earlier failed attempts add nothing.
int firstAnsweredAttempt(const std::function<int()>& attempt, int attempts = kProbeAttempts);

// The signal level shown as the icon of a latency cell: 0 none (no answer or above 250 ms),
// 1 four bars (1-100), 2 three bars (101-150), 3 two bars (151-200), 4 one bar (201-250).
int signalLevel(int latencyMs);

// The latency cell's text: the number followed by "ms" ("35ms", "0ms").
std::string latencyText(int latencyMs);

}  // namespace lanshu::nodes
