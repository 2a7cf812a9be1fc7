#pragma once
// The report list of a node window: a tree view over the window rules' rows (NodeRowsModel),
// check boxes in the first column, the latency with its signal icon in the second. The view holds
// row numbers only; the rows, their ticks and the choice live in the rules. The current row the
// user moves to is reported to the rules; the view's own moves of its current row are not.
//
// Thread: the UI thread.

#include <QTreeView>

#include "nodes/node_window_model.h"

namespace lanshu::ui {

class NodeRowsModel;

class NodeListWidget : public QTreeView {
  Q_OBJECT
 public:
  NodeListWidget(nodes::NodeWindowModel& rules, QWidget* parent);

  NodeRowsModel* rowsModel() const { return m_rows; }
  // Stops (false) or resumes forwarding the user's moves to the rules.
  void setForwarding(bool on) { m_forwarding = on; }

 protected:
  // A row becomes the current row through the user's mouse or keys only: the view's own moves of
  // its current row (focus, a cleared list) are no choice.
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  nodes::NodeWindowModel& m_rules;
  NodeRowsModel* m_rows = nullptr;
  bool m_forwarding = true;
  bool m_userMoves = false;  // while a mouse press or key press is handled
};

}  // namespace lanshu::ui
