/*
 * Sets up the node list as a flat, single-selection, read-only tree view over a NodeRowsModel that
 * reads the rules' rows. It passes a change of current row to the rules only when a mouse or key
 * press caused it and forwarding is still on; the node window switches forwarding off when it
 * ends.
 */
#include "nodes/ui/node_list_widget.h"

#include <QHeaderView>

#include "nodes/ui/node_rows_model.h"

namespace lanshu::ui {

NodeListWidget::NodeListWidget(nodes::NodeWindowModel& rules, QWidget* parent)
    : QTreeView(parent), m_rules(rules), m_rows(new NodeRowsModel(rules, this)) {
  setModel(m_rows);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(15, 15));
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  setColumnWidth(NodeRowsModel::NameColumn, 300);
  setColumnWidth(NodeRowsModel::LatencyColumn, 150);
  setStyleSheet(
      QStringLiteral("QTreeView { border: 1px solid #e0e8f2; }"
                     "QTreeView::item { height: 24px; }"
                     "QTreeView::item:hover { background: #eef5fe; }"
                     "QTreeView::item:selected { background: #d6e8fc; color: #222; }"
                     "QHeaderView { background: #f3f7fc; border: none; }"
                     "QHeaderView::section { background: #f3f7fc; border: none;"
                     " border-bottom: 1px solid #e0e8f2; padding: 4px 6px; color: #4a5566; }"));
}

// The flag is true only while the base handler runs, so any currentChanged raised inside it counts
// as the user's move, and moves the view makes at other times do not.
void NodeListWidget::mousePressEvent(QMouseEvent* event) {
  m_userMoves = true;
  QTreeView::mousePressEvent(event);
  m_userMoves = false;
}

void NodeListWidget::keyPressEvent(QKeyEvent* event) {
  m_userMoves = true;
  QTreeView::keyPressEvent(event);
  m_userMoves = false;
}

void NodeListWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  // An invalid current index, as after the list is cleared, gives no row to report.
  if (!m_userMoves || !m_forwarding || !current.isValid()) return;
  m_rules.rowBecameCurrent(current.row());
}

}  // namespace lanshu::ui
