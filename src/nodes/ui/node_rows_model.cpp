/*
 * Shows the rules' rows to Qt as a two-column table. The model stores no row data, only m_shown,
 * the count the views were last told about, and every read goes back to the rules' vector through
 * row(). A tick the user sets is handed to the rules, not stored here. The rules report their own
 * changes through rowsReset, rowsAppended and rowsChanged, which send the matching Qt
 * notifications.
 */
#include "nodes/ui/node_rows_model.h"

#include <QIcon>
#include <vector>

#include "text/gbk.h"
#include "widgets/skin.h"

namespace lanshu::ui {
namespace {

QString fromGbk(const std::string& gbk) { return QString::fromUtf8(text::gbkToUtf8(gbk)); }

// The five latency icons (none, four, three, two, one bars), 15 x 15 each.
const std::vector<QPixmap>& signalIcons() {
  static const std::vector<QPixmap> icons = skinStrip(QStringLiteral("nodes/signal"), 5);
  return icons;
}

}  // namespace

NodeRowsModel::NodeRowsModel(nodes::NodeWindowModel& rules, QObject* parent)
    : QAbstractTableModel(parent), m_rules(rules), m_shown(static_cast<int>(rules.rows().size())) {}

int NodeRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shown; }

int NodeRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

const nodes::NodeRow* NodeRowsModel::row(const QModelIndex& index) const {
  const auto& rows = m_rules.rows();
  // Both bounds are checked because the rules may have changed their vector before the matching
  // notification arrives, so the views can still ask for a row the rules no longer hold.
  if (!index.isValid() || index.row() >= m_shown || index.row() >= static_cast<int>(rows.size())) return nullptr;
  return &rows[static_cast<size_t>(index.row())];
}

QVariant NodeRowsModel::data(const QModelIndex& index, int role) const {
  const nodes::NodeRow* r = row(index);
  if (r == nullptr) return {};
  if (index.column() == NameColumn) {
    if (role == Qt::DisplayRole) return fromGbk(r->name);
    if (role == Qt::CheckStateRole) return r->ticked ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  if (role == Qt::DisplayRole) return fromGbk(r->latency);
  if (role == Qt::DecorationRole) {
    const auto& icons = signalIcons();
    // Level 0 and any level past the end of the strip get no icon; level 2, for example, shows
    // icons[2].
    const auto level = static_cast<size_t>(r->signalLevel);
    if (r->signalLevel > 0 && level < icons.size()) return QIcon(icons[level]);
  }
  return {};
}

QVariant NodeRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == NameColumn ? QStringLiteral("节点名称") : QStringLiteral("延迟");
}

Qt::ItemFlags NodeRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == NameColumn) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool NodeRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const nodes::NodeRow* r = row(index);
  if (r == nullptr || index.column() != NameColumn || role != Qt::CheckStateRole) return false;
  // Any state other than Checked, PartiallyChecked included, counts as an untick. Nothing is
  // changed here, and true only means the event was handed on.
  if (static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked) {
    m_rules.rowTicked(index.row());
  } else {
    m_rules.rowUnticked(index.row());
  }
  return true;
}

void NodeRowsModel::rowsReset() {
  beginResetModel();
  m_shown = static_cast<int>(m_rules.rows().size());
  endResetModel();
}

void NodeRowsModel::rowsAppended(int first, int last) {
  // Only an append that starts exactly at the shown end can become an insert. Anything else, such
  // as first 5 while 3 rows are shown, falls back to a full reset that reads the count again.
  if (first != m_shown || last < first) {
    rowsReset();
    return;
  }
  beginInsertRows({}, first, last);
  m_shown = last + 1;
  endInsertRows();
}

void NodeRowsModel::rowsChanged(int first, int last) {
  // A range outside the shown rows is ignored, because views cannot be told about rows they do not
  // have yet.
  if (first < 0 || last >= m_shown || last < first) return;
  emit dataChanged(index(first, NameColumn), index(last, LatencyColumn));
}

}  // namespace lanshu::ui
