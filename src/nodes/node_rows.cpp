#include "nodes/node_rows.h"

#include <string>
#include <vector>

#include "nodes/probe_many.h"

namespace lanshu::nodes {

int ProbeRows(NodeRows& rows, NodeWindowKind kind, const Prober& probe, std::stop_token stop, int maxInFlight) {
  std::vector<std::string> addresses;
  const int count = rows.rowCount();
  addresses.reserve(static_cast<size_t>(count));
  for (int row = 0; row < count; ++row) addresses.push_back(rows.cell(row, NodeColumn::Address));

  int minimum = kNoLatencyYet;
  int best = -1;
  bool closed = false;
  // Results arrive in row order: a row is written once every row above it has been, and "<" keeps
  // ties with the earlier row.
  ProbeMany(
      addresses, probe,
      [&](int row, int latency) {
        if (!rows.windowExists()) {
          // A closed game window wants nothing more; the network window's probe runs on unseen.
          if (kind == NodeWindowKind::Game) {
            closed = true;
            return false;
          }
        } else {
          rows.setLatencyText(row, latencyText(latency));
          rows.setSignalIcon(row, signalLevel(latency));
        }
        if (latency != 0 && latency < minimum) {
          minimum = latency;
          best = row;
        }
        return true;
      },
      maxInFlight, stop);
  if (closed || (kind == NodeWindowKind::Game && stop.stop_requested())) return -1;
  return best;
}

}  // namespace lanshu::nodes
