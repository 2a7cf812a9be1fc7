/*
 * Shows a frameless modal dialogue in which the user searches the catalogue and picks a game to
 * add. Each change of the search text refills the list from SearchGameRows and keeps those rows in
 * m_rows, so a clicked row's index finds its game id. ClickGameRow then reports whether the game
 * was added, was already listed or nothing happened. The dialogue paints its own title band and
 * border, and it moves when the band is dragged with the left button.
 */
#include "games/ui/add_game_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <optional>

#include "games/add_game_list.h"
#include "games/ui/game_controls.h"
#include "games/ui/game_skin.h"
#include "text/gbk.h"

namespace lanshu::ui {
namespace {

// Catalogue strings are GBK; Qt text is reached through UTF-8 in both directions.
QString fromGbk(const std::string& gbk) { return QString::fromUtf8(text::gbkToUtf8(gbk)); }
std::string toGbk(const QString& s) { return text::utf8ToGbk(s.toUtf8().toStdString()); }

QFont uiFont(int pixels) {
  QFont font;
  // Several families are listed so that Chinese text still has a font when the first one is
  // missing.
  font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(pixels);
  return font;
}

constexpr int kHeader = 30;  // the blue title band
const QColor kBlue(45, 140, 240);

}  // namespace

AddGameWindow::AddGameWindow(const games::Catalogue& catalogue, std::vector<std::int32_t>& myGames,
                             AddGameHooks hooks, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      m_catalogue(catalogue),
      m_myGames(myGames),
      m_hooks(std::move(hooks)) {
  setObjectName(QStringLiteral("添加游戏窗口"));
  setWindowTitle(QStringLiteral("添加游戏"));
  setFixedSize(617, 370);
  setModal(true);
  setFont(uiFont(13));

  auto* searchLabel = new QLabel(QStringLiteral("搜索："), this);
  searchLabel->setGeometry(10, 36, 42, 20);

  m_search = new QLineEdit(this);
  m_search->setObjectName(QString::fromUtf8(games::controls::kAddGameSearch));
  m_search->setGeometry(52, 38, 115, 16);
  m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #c8d8ec; padding: 0 2px; }"));
  m_search->setFont(uiFont(12));

  m_list = new QListWidget(this);
  m_list->setObjectName(QString::fromUtf8(games::controls::kAddGameList));
  // The list as laid out is 650 wide and would run past the window's right edge with its
  // scroll bar; it stops 10 pixels inside instead.
  m_list->setGeometry(10, 70, 597, 270);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setUniformItemSizes(true);
  m_list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #e0e8f2; }"
                                       "QListWidget::item { height: 26px; padding-left: 6px; border: none; }"
                                       "QListWidget::item:hover { background: #eef5fe; }"
                                       "QListWidget::item:selected { background: #d6e8fc; color: #222; }"));

  auto* hint = new QLabel(QStringLiteral("点击添加选中的游戏"), this);
  hint->setObjectName(QString::fromUtf8(games::controls::kAddGameHint));
  hint->setGeometry(9, 346, 240, 24);
  hint->setStyleSheet(QStringLiteral("color: #787878;"));

  auto* close = new QToolButton(this);
  close->setObjectName(QString::fromUtf8(games::controls::kAddGameClose));
  close->setGeometry(585, 0, 25, 25);
  QIcon closeIcon;
  closeIcon.addPixmap(QPixmap::fromImage(gameSkin().close), QIcon::Normal);
  closeIcon.addPixmap(QPixmap::fromImage(gameSkin().closeHover), QIcon::Active);
  close->setIcon(closeIcon);
  close->setIconSize(QSize(25, 25));
  close->setAutoRaise(true);
  close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
  connect(close, &QToolButton::clicked, this, &QDialog::reject);

  if (m_hooks.attachShadow) m_hooks.attachShadow(this);
  // The list is filled once here, because textChanged fires only on later edits.
  fill();
  connect(m_search, &QLineEdit::textChanged, this, [this] { fill(); });
  // A click and Enter both lead to clicked(), which reads the current selected item rather than
  // the signal's index.
  connect(m_list, &QListWidget::clicked, this, [this] { clicked(); });
  connect(m_list, &QListWidget::activated, this, [this] { clicked(); });  // Enter on a row
}

void AddGameWindow::fill() {
  // Clearing first keeps the widget's rows and m_rows the same length and order, which clicked
  // relies on.
  m_list->clear();
  m_rows = games::SearchGameRows(m_catalogue.records(), toGbk(m_search->text()));
  for (const games::GameRow& row : m_rows) m_list->addItem(fromGbk(row.name));
}

void AddGameWindow::clicked() {
  // The row's place in the list names the game; its text is only what is shown.
  std::optional<std::string> selected;
  // Only a current item that is also selected counts; otherwise ClickGameRow receives nullopt.
  if (QListWidgetItem* item = m_list->currentItem(); item != nullptr && item->isSelected()) {
    const int row = m_list->row(item);
    if (row >= 0 && row < static_cast<int>(m_rows.size())) selected = m_rows[static_cast<size_t>(row)].id;
  }
  // Only a newly added game is saved. An already listed game just closes the dialogue, and Nothing
  // leaves it open.
  switch (games::ClickGameRow(m_catalogue.records(), selected, m_myGames)) {
    case games::AddGameResult::Nothing: return;
    case games::AddGameResult::AlreadyListed: accept(); return;
    case games::AddGameResult::Added:
      if (m_hooks.saveMyGames) m_hooks.saveMyGames(m_myGames);
      accept();
      return;
  }
}

void AddGameWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The frameless window is painted by hand: a white body, a blue title band with the title in
  // white, and a one-pixel border.
  p.fillRect(rect(), Qt::white);
  p.fillRect(QRect(0, 0, width(), kHeader), kBlue);
  p.setPen(Qt::white);
  p.setFont(uiFont(14));
  p.drawText(QRect(10, 0, 300, kHeader), Qt::AlignVCenter | Qt::AlignLeft, windowTitle());
  p.setPen(QColor(200, 216, 236));
  // The adjustment keeps the right and bottom border lines inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A borderless window moves when its title band is dragged.
void AddGameWindow::mousePressEvent(QMouseEvent* event) {
  // Only a left press within the top 30 pixels starts a drag. The offset from the window's corner
  // is kept so that the window follows the mouse without jumping.
  m_dragging = event->button() == Qt::LeftButton && event->position().y() < kHeader;
  m_dragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
  QDialog::mousePressEvent(event);
}

void AddGameWindow::mouseMoveEvent(QMouseEvent* event) {
  // Subtracting the kept offset from the global mouse position gives the window's new top left
  // corner.
  if (m_dragging && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - m_dragFrom);
  QDialog::mouseMoveEvent(event);
}

}  // namespace lanshu::ui
