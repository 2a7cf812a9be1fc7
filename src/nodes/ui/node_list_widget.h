#pragma once
// The report list of a node window over a QTreeWidget: check boxes in the first column, the
// latency column with its signal icon, and the hidden columns (width 0) that carry the node's
// other fields. The user's ticks and the current row are reported to the window rules; the rules'
// own changes are not reported back.
//
// Thread: the UI thread.

#include <QTreeWidget>

#include "nodes/node_list_view.h"

namespace lanshu::nodes {
class NodeWindowModel;
}

namespace lanshu::ui {

class NodeListWidget : public QTreeWidget, public nodes::NodeListView {
  Q_OBJECT
 public:
  NodeListWidget(nodes::NodeWindowKind kind, QWidget* parent);

  // Where the user's ticks and current row go; nullptr to stop.
  void setModel(nodes::NodeWindowModel* model) { m_model = model; }

  void clearRows() override;
  void addRow(const std::vector<std::string>& cells) override;
  int rowCount() override;
  std::string cell(int row, nodes::NodeColumn column) override;
  void setLatency(int row, const std::string& text, int signalLevel) override;
  void setTicked(int row, bool ticked) override;
  bool isTicked(int row) override;
  void clearSelection() override;

 protected:
  // A row becomes the current row through the user's mouse or keys only: the view's own moves of
  // its current row (focus, a cleared list) are no choice.
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void itemTickChanged(QTreeWidgetItem* item, int column);
  void currentChanged(QTreeWidgetItem* current);

  nodes::NodeWindowModel* m_model = nullptr;
  int m_quiet = 0;           // > 0 while the program itself changes items
  bool m_userMoves = false;  // while a mouse press or key press is handled
};

}  // namespace lanshu::ui
