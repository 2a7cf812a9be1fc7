#pragma once
// The measured side of the success page: the game session feeds every per-second probe of the
// node into a LinkQualityMeter, which keeps the last few minutes and derives what players judge a
// link by (latency over the last minute, jitter, loss). The optimisation bars beside it stay the
// product's own drawn figures; these are measured.
//
// Thread: the session's strand.

#include <cstddef>
#include <deque>

#include "session/game_session_view.h"

namespace lanshu::session {

class LinkQualityMeter {
 public:
  static constexpr std::size_t kKeptSamples = 300;  // five minutes of one probe a second
  static constexpr std::size_t kGraphSamples = 60;  // the graph's minute

  // One probe's latency in ms; 0 (or less) is a probe without answer.
  void add(int latencyMs);
  void clear() { m_samples.clear(); }
  LinkQuality figures() const;

 private:
  std::deque<int> m_samples;  // oldest first
};

}  // namespace lanshu::session
