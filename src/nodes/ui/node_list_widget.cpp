#include "nodes/ui/node_list_widget.h"

#include <QHeaderView>

#include "nodes/node_window_model.h"
#include "text/gbk.h"
#include "widgets/skin.h"

namespace lanshu::ui {
namespace {

QString fromGbk(const std::string& gbk) { return QString::fromUtf8(text::gbkToUtf8(gbk)); }
std::string toGbk(const QString& s) { return text::utf8ToGbk(s.toUtf8().toStdString()); }

// The five latency icons (none, four, three, two, one bars), 15 x 15 each.
const std::vector<QPixmap>& signalIcons() {
  static const std::vector<QPixmap> icons = skinStrip(QStringLiteral("nodes/signal"), 5);
  return icons;
}

// Counts the program's own item changes so that they are not taken for the user's.
class Quiet {
 public:
  explicit Quiet(int& depth) : m_depth(depth) { ++m_depth; }
  ~Quiet() { --m_depth; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int& m_depth;
};

}  // namespace

NodeListWidget::NodeListWidget(nodes::NodeWindowKind kind, QWidget* parent) : QTreeWidget(parent) {
  QStringList titles{QStringLiteral("节点名称"), QStringLiteral("延迟"), QStringLiteral("IP"), QStringLiteral("用户名"),
                     QStringLiteral("密码")};
  if (kind == nodes::NodeWindowKind::Network) titles << QStringLiteral("端口");
  setColumnCount(static_cast<int>(titles.size()));
  setHeaderLabels(titles);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(15, 15));
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  setColumnWidth(0, 300);
  setColumnWidth(1, 150);
  // The fields a row carries besides its name and latency are not shown.
  for (int c = 2; c < columnCount(); ++c) {
    setColumnWidth(c, 0);
    setColumnHidden(c, true);
  }
  setStyleSheet(
      QStringLiteral("QTreeWidget { border: 1px solid #e0e8f2; }"
                     "QTreeWidget::item { height: 24px; }"
                     "QTreeWidget::item:hover { background: #eef5fe; }"
                     "QTreeWidget::item:selected { background: #d6e8fc; color: #222; }"
                     "QHeaderView { background: #f3f7fc; border: none; }"
                     "QHeaderView::section { background: #f3f7fc; border: none;"
                     " border-bottom: 1px solid #e0e8f2; padding: 4px 6px; color: #4a5566; }"));
  connect(this, &QTreeWidget::itemChanged, this, &NodeListWidget::itemTickChanged);
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { currentChanged(current); });
}

void NodeListWidget::clearRows() {
  Quiet quiet(m_quiet);
  clear();
}

void NodeListWidget::addRow(const std::vector<std::string>& cells) {
  Quiet quiet(m_quiet);
  auto* item = new QTreeWidgetItem;
  for (int c = 0; c < columnCount() && c < static_cast<int>(cells.size()); ++c) {
    item->setText(c, fromGbk(cells[static_cast<size_t>(c)]));
  }
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
  addTopLevelItem(item);
}

int NodeListWidget::rowCount() { return topLevelItemCount(); }

std::string NodeListWidget::cell(int row, nodes::NodeColumn column) {
  QTreeWidgetItem* item = topLevelItem(row);
  const int c = static_cast<int>(column);
  if (item == nullptr || c >= columnCount()) return {};
  return toGbk(item->text(c));
}

void NodeListWidget::setLatency(int row, const std::string& text, int signalLevel) {
  Quiet quiet(m_quiet);
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return;
  item->setText(1, fromGbk(text));
  const auto& icons = signalIcons();
  const auto level = static_cast<size_t>(signalLevel);
  item->setIcon(1, level > 0 && level < icons.size() ? QIcon(icons[level]) : QIcon());
}

void NodeListWidget::setTicked(int row, bool ticked) {
  Quiet quiet(m_quiet);
  if (QTreeWidgetItem* item = topLevelItem(row)) item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

bool NodeListWidget::isTicked(int row) {
  QTreeWidgetItem* item = topLevelItem(row);
  return item != nullptr && item->checkState(0) == Qt::Checked;
}

void NodeListWidget::clearSelection() {
  Quiet quiet(m_quiet);
  QTreeWidget::clearSelection();
}

void NodeListWidget::itemTickChanged(QTreeWidgetItem* item, int column) {
  if (m_quiet > 0 || m_model == nullptr || column != 0) return;
  const int row = indexOfTopLevelItem(item);
  if (item->checkState(0) == Qt::Checked) {
    m_model->rowTicked(row);
  } else {
    m_model->rowUnticked(row);
  }
}

void NodeListWidget::mousePressEvent(QMouseEvent* event) {
  m_userMoves = true;
  QTreeWidget::mousePressEvent(event);
  m_userMoves = false;
}

void NodeListWidget::keyPressEvent(QKeyEvent* event) {
  m_userMoves = true;
  QTreeWidget::keyPressEvent(event);
  m_userMoves = false;
}

void NodeListWidget::currentChanged(QTreeWidgetItem* current) {
  if (!m_userMoves || m_quiet > 0 || m_model == nullptr || current == nullptr) return;
  m_model->rowBecameCurrent(indexOfTopLevelItem(current));
}

}  // namespace lanshu::ui
