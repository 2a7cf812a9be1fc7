#include "nodes/node_rows.h"

namespace lanshu::nodes {

int ProbeRows(NodeRows& rows, NodeWindowKind kind, const Prober& probe) {
  int minimum = kNoLatencyYet;
  int best = -1;
  const int count = rows.rowCount();
  for (int row = 0; row < count; ++row) {
    if (kind == NodeWindowKind::Game && !rows.windowExists()) return -1;
    const int latency = probe(rows.cell(row, NodeColumn::Address));
    if (rows.windowExists()) {
      rows.setLatencyText(row, latencyText(latency));
      rows.setSignalIcon(row, signalLevel(latency));
    }
    if (latency != 0 && latency < minimum) {
      minimum = latency;
      best = row;
    }
  }
  return best;
}

}  // namespace lanshu::nodes
