#pragma once
// The rows of a node window's rules (NodeWindowModel::rows()) as a Qt table: the name with its
// check box, and the latency with its signal icon. Only these two columns exist: a row's other
// fields (address, user, key or password, port) stay in the rules and never reach Qt. A tick the
// user gives or takes goes to the rules, which tick and untick rows themselves and tell this
// model through the window's NodeWindowView calls.
//
// Thread: the UI thread.

#include <QAbstractTableModel>

#include "nodes/node_window_model.h"

namespace lanshu::ui {

class NodeRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { NameColumn = 0, LatencyColumn = 1, ColumnCount = 2 };

  NodeRowsModel(nodes::NodeWindowModel& rules, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // A check state set on the name column is the user's tick or untick.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // What the rules did to their rows (see NodeWindowView).
  void rowsReset();
  void rowsAppended(int first, int last);
  void rowsChanged(int first, int last);

 private:
  const nodes::NodeRow* row(const QModelIndex& index) const;

  nodes::NodeWindowModel& m_rules;
  // The row count the attached views know: it follows the rules' rows only between the begin and
  // end notifications, as Qt's model contract asks.
  int m_shown = 0;
};

}  // namespace lanshu::ui
