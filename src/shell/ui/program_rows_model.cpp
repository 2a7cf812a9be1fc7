/*
 * Presents the program proxy's rows as a read-only four-column Qt table. The model reads the rows
 * by reference and keeps its own count, m_shown. Each notification from the rules becomes Qt's
 * begin/end insert, remove or reset pair. Any notification that does not match the counts falls
 * back to a full reset.
 */
#include "shell/ui/program_rows_model.h"

#include <QIcon>

#include "text/gbk.h"

namespace lanshu::ui {
namespace {

// Row texts are held as GBK bytes, but QString::fromStdString expects UTF-8.
QString fromGbk(const std::string& gbk) { return QString::fromStdString(text::gbkToUtf8(gbk)); }

}  // namespace

ProgramRowsModel::ProgramRowsModel(const proxy::ProgramRows& rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(rows), m_shown(rows.size()) {}

int ProgramRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shown; }

int ProgramRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

const proxy::ProgramRow* ProgramRowsModel::row(const QModelIndex& index) const {
  // Both counts are checked, because between a change to the rules' rows and its notification an
  // index may lie past either one.
  if (!index.isValid() || index.row() >= m_shown || index.row() >= m_rows.size()) return nullptr;
  return &m_rows.rows()[static_cast<size_t>(index.row())];
}

QVariant ProgramRowsModel::data(const QModelIndex& index, int role) const {
  const proxy::ProgramRow* r = row(index);
  if (r == nullptr) return {};
  const auto column = static_cast<proxy::ProgramColumn>(index.column());
  if (role == Qt::DisplayRole) {
    switch (column) {
      case proxy::ProgramColumn::Name:
        return fromGbk(r->name);
      case proxy::ProgramColumn::Status:
        return fromGbk(r->status);
      case proxy::ProgramColumn::ProxyAddress:
        return fromGbk(r->proxyAddress);
      case proxy::ProgramColumn::Path:
        return fromGbk(r->path);
    }
    return {};
  }
  // Only the name column carries an icon, and only when the row names a picture file.
  if (role == Qt::DecorationRole && column == proxy::ProgramColumn::Name && !r->icon.empty()) {
    return QIcon(QString::fromStdString(r->icon));
  }
  return {};
}

QVariant ProgramRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (static_cast<proxy::ProgramColumn>(section)) {
    case proxy::ProgramColumn::Name:
      return QStringLiteral("程序名称");
    case proxy::ProgramColumn::Status:
      return QStringLiteral("代理状态");
    case proxy::ProgramColumn::ProxyAddress:
      return QStringLiteral("代理IP");
    case proxy::ProgramColumn::Path:
      return QStringLiteral("路径");
  }
  return {};
}

Qt::ItemFlags ProgramRowsModel::flags(const QModelIndex& index) const {
  // Valid cells can be selected but not edited: the view may choose a row, not change it.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ProgramRowsModel::rowsReset() {
  beginResetModel();
  m_shown = m_rows.size();
  endResetModel();
}

void ProgramRowsModel::rowAppended(int row) {
  // A single insert is used only when the appended row is exactly the next one and the rules now
  // hold one more row; for example, shown 3, row 3, rules 4. Any other case resets the model.
  if (row != m_shown || row + 1 != m_rows.size()) {
    rowsReset();
    return;
  }
  beginInsertRows({}, row, row);
  m_shown = row + 1;
  endInsertRows();
}

void ProgramRowsModel::rowRemoved(int row) {
  // A removal must name a shown row and leave the rules with one row fewer; for example, shown 5,
  // row 2, rules 4 removes one row. Anything else resets.
  if (row < 0 || row >= m_shown || m_shown - 1 != m_rows.size()) {
    rowsReset();
    return;
  }
  beginRemoveRows({}, row, row);
  m_shown -= 1;
  endRemoveRows();
}

void ProgramRowsModel::rowsChanged() {
  // With no rows there is no valid index range to report.
  if (m_shown == 0) return;
  // Every shown cell is marked as changed, because the notification does not say which rows
  // changed.
  emit dataChanged(index(0, 0), index(m_shown - 1, kColumnCount - 1));
}

}  // namespace lanshu::ui
