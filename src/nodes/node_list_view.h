#pragma once
// The report list of a node window (超级列表框1 in the game window, 超级列表框2 in the network
// window) as the window rules write it. Columns, in order: 节点名称, 延迟, IP, 用户名, 密码 and, in
// the network window, 端口; only the first two are visible, the others carry the node's fields.
// Every row has a check box; a ticked box marks the chosen node.
//
// Thread: the UI thread only. Programmatic changes (setTicked, clearSelection) do not come back
// as the user's events.

#include <string>
#include <vector>

#include "nodes/node_rows.h"

namespace lanshu::nodes {

class NodeListView {
 public:
  virtual ~NodeListView() = default;

  virtual void clearRows() = 0;
  // Appends a row; `cells` holds every column in order (GBK).
  virtual void addRow(const std::vector<std::string>& cells) = 0;
  virtual int rowCount() = 0;
  virtual std::string cell(int row, NodeColumn column) = 0;
  // The latency column: its text ("...", "35ms") and its icon (signalLevel: 0 none, 1..4 bars).
  virtual void setLatency(int row, const std::string& text, int signalLevel) = 0;
  virtual void setTicked(int row, bool ticked) = 0;
  virtual bool isTicked(int row) = 0;
  virtual void clearSelection() = 0;
};

}  // namespace lanshu::nodes
