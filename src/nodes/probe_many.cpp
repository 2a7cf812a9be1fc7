#include "nodes/probe_many.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/log.h"

namespace lanshu::nodes {

namespace {

// What the probing threads and the handing-over thread share.
class ProbeBoard {
 public:
  ProbeBoard(const std::vector<std::string>& addresses, std::stop_token stop)
      : m_addresses(addresses), m_results(addresses.size()), m_stop(std::move(stop)) {}

  // The next address to probe, or -1 when all are taken or the probing has stopped.
  int take() {
    std::lock_guard lock(m_mutex);
    if (m_ended || m_stop.stop_requested() || m_next >= m_addresses.size()) return -1;
    return static_cast<int>(m_next++);
  }

  void put(int index, int latencyMs) {
    {
      std::lock_guard lock(m_mutex);
      m_results[static_cast<size_t>(index)] = latencyMs;
    }
    m_changed.notify_all();
  }

  // Waits for the result of `index`; nullopt when a stop was requested first.
  std::optional<int> await(int index) {
    std::unique_lock lock(m_mutex);
    const auto& slot = m_results[static_cast<size_t>(index)];
    if (!m_changed.wait(lock, m_stop, [&] { return slot.has_value(); })) return std::nullopt;
    return slot;
  }

  void end() {
    std::lock_guard lock(m_mutex);
    m_ended = true;
  }

  const std::string& address(int index) const { return m_addresses[static_cast<size_t>(index)]; }

 private:
  const std::vector<std::string>& m_addresses;
  std::mutex m_mutex;
  std::condition_variable_any m_changed;
  std::vector<std::optional<int>> m_results;
  size_t m_next = 0;
  bool m_ended = false;
  std::stop_token m_stop;
};

}  // namespace

int ProbeMany(const std::vector<std::string>& addresses, const Prober& probe, const ProbeResultSink& onResult,
              int maxInFlight, std::stop_token stop) {
  const int count = static_cast<int>(addresses.size());
  if (count == 0) return 0;
  ProbeBoard board(addresses, stop);
  std::vector<std::jthread> probers;
  const int threads = std::clamp(maxInFlight, 1, count);
  probers.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    // Thread: "node-probe", one per address up to kMaxProbesInFlight; joined below.
    probers.emplace_back([&board, &probe] {
      log::setThreadName("node-probe");
      for (int index = board.take(); index >= 0; index = board.take()) board.put(index, probe(board.address(index)));
    });
  }
  int handed = 0;
  for (int index = 0; index < count; ++index) {
    const std::optional<int> latency = board.await(index);
    if (!latency || !onResult(index, *latency)) break;
    ++handed;
  }
  board.end();
  probers.clear();  // joins
  return handed;
}

}  // namespace lanshu::nodes
