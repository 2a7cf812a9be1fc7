/*
 * Keeps a bounded window of per-probe latencies and turns it into the figures the success page and
 * tray show. add stores each probe, with a non-positive latency stored as 0 meaning lost, and
 * drops the oldest beyond kKeptSamples. figures derives the graph's last minute, rounded jitter
 * over answered probes and rounded loss, and LinkQualityText formats the last two.
 */
#include "session/link_quality.h"

#include <cstdlib>
#include <string>

#include "text/gbk.h"

namespace lanshu::session {

void LinkQualityMeter::add(int latencyMs) {
  m_samples.push_back(latencyMs > 0 ? latencyMs : 0);
  while (m_samples.size() > kKeptSamples) m_samples.pop_front();
}

LinkQuality LinkQualityMeter::figures() const {
  LinkQuality q;
  q.samples = static_cast<int>(m_samples.size());
  // With 300 kept samples graphFrom is 240, so the graph gets only the newest 60.
  const std::size_t graphFrom = m_samples.size() > kGraphSamples ? m_samples.size() - kGraphSamples : 0;
  q.lastMinuteMs.assign(m_samples.begin() + static_cast<std::ptrdiff_t>(graphFrom), m_samples.end());

  long long lost = 0;
  long long differences = 0;
  long long pairs = 0;
  int previous = 0;  // the last answered latency; 0 until the first answer
  for (const int ms : m_samples) {
    if (ms == 0) {
      ++lost;
      continue;  // a lost probe does not break the chain: the next answer is compared to the last one
    }
    if (previous != 0) {
      differences += std::llabs(static_cast<long long>(ms) - previous);
      ++pairs;
    }
    previous = ms;
  }
  const long long n = static_cast<long long>(m_samples.size());
  // Rounded to nearest: differences 5 over 2 pairs give (5 + 1) / 2 = 3.
  if (pairs > 0) q.jitterMs = static_cast<int>((differences + pairs / 2) / pairs);
  // One lost of three gives (100 + 1) / 3 = 33; an empty meter leaves every figure 0.
  if (n > 0) q.lossPercent = static_cast<int>((lost * 100 + n / 2) / n);
  return q;
}

std::string LinkQualityText(const LinkQuality& quality) {
  return text::gbk("丢包 ") + std::to_string(quality.lossPercent) + "% " + text::gbk("抖动 ") +
         std::to_string(quality.jitterMs) + "ms";
}

}  // namespace lanshu::session
