#pragma once
// The rows of a node window's list as ProbeRows sees them: the node-window rules implement this
// over the rows of one load; tests implement it over a vector.
//
// Fields, in order: 节点名称, 延迟, IP, 用户名, 密码 and, in the network window only, 端口.
// Threads: ProbeRows calls it from the window's list-load worker thread; the rules hand what it
// writes to the UI thread in order.

#include <stop_token>
#include <string>

#include "nodes/latency.h"
#include "nodes/probe_many.h"

namespace lanshu::nodes {

enum class NodeColumn { Name = 0, Latency = 1, Address = 2, UserName = 3, Password = 4, Port = 5 };

enum class NodeWindowKind { Game, Network };

class NodeRows {
 public:
  virtual ~NodeRows() = default;

  // False once the window has been closed; the other calls then do nothing (reads give "").
  virtual bool windowExists() = 0;
  virtual int rowCount() = 0;
  // The GBK text of one cell.
  virtual std::string cell(int row, NodeColumn column) = 0;
  // The latency column's text ("35ms", "0ms"; "..." until probed).
  virtual void setLatencyText(int row, const std::string& text) = 0;
  // The latency column's icon: signalLevel() of the result (0 = no icon, 1..4 = four..one bars).
  virtual void setSignalIcon(int row, int level) = 0;
};

// Probes every row's address (up to `maxInFlight` at once, ProbeMany), writes "Nms" and the
// signal icon into each row in row order while the window exists, and returns the best row: the
// first of the fastest answering rows ("<" against a running minimum that starts at 999 ms, so
// 999 ms is never best), or -1 when no row answered. The addresses are read before the probes
// start. The game window stops at once when it has been closed or `stop` is requested (returning
// -1: nothing is chosen then); the network window probes on but writes nothing.
int ProbeRows(NodeRows& rows, NodeWindowKind kind, const Prober& probe, std::stop_token stop = {},
              int maxInFlight = kMaxProbesInFlight);

}  // namespace lanshu::nodes
