#pragma once
// The program list's rows (proxy::ProgramRows, kept by the program proxy) as a Qt table with the
// four columns "程序名称" (with the program's icon), "代理状态", "代理IP" and "路径". It only shows
// them: the rows change in the rules, which tell this model through the list view's calls, and
// the user's choice of a row goes back to the rules from the view's selection.
//
// Thread: the UI thread (the rows' only writer).

#include <QAbstractTableModel>

#include "proxy/program_rows.h"

namespace lanshu::ui {

class ProgramRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumnCount = 4;
  // The columns' widths in pixels, in order.
  static constexpr int kColumnWidths[kColumnCount] = {130, 80, 120, 120};

  // `rows` outlives the model.
  ProgramRowsModel(const proxy::ProgramRows& rows, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // What the rules did to their rows (see proxy::ProgramListView).
  void rowsReset();
  void rowAppended(int row);
  void rowRemoved(int row);
  void rowsChanged();

 private:
  const proxy::ProgramRow* row(const QModelIndex& index) const;

  const proxy::ProgramRows& m_rows;
  // The row count the attached views know: it follows the rules' rows only between the begin and
  // end notifications, as Qt's model contract asks.
  int m_shown = 0;
};

}  // namespace lanshu::ui
