/*
 * Builds a node window's fixed layout and connects its buttons to the rules. Tab and auto-choice
 * clicks are passed straight on; 确定 closes only when confirmClicked agrees; 关闭 and Esc go through
 * reject, which asks closeClicked. The rules hear of the window through opened, the constructor's
 * last step, and of its end exactly once through ended, whether the dialog finished through done
 * or was destroyed. The NodeWindowView calls the rules make are passed on to the list's row model,
 * the buttons and the port.
 */
#include "nodes/ui/node_window.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "nodes/ui/node_controls.h"
#include "nodes/ui/node_list_widget.h"
#include "nodes/ui/node_rows_model.h"
#include "widgets/skin.h"
#include "widgets/skin_widgets.h"

// The resource lives in a static library: name it so the linker keeps it.
static void initNodesSkinResource() { Q_INIT_RESOURCE(nodes_skin); }

namespace lanshu::ui {
namespace {

namespace names = nodes::controls;

constexpr int kHeader = 30;  // the blue title band
const QColor kBlue(45, 140, 240);

}  // namespace

TabButton::TabButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
  setText(caption);
  // Checkable so that isChecked can pick the face, but because nextCheckState does nothing, a
  // click only emits clicked and leaves the state to showTab.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFont(uiFont(13));
}

void TabButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.drawImage(rect(), skinImage(isChecked() ? QStringLiteral("nodes/tab_on") : QStringLiteral("nodes/tab_off")));
  p.setPen(isChecked() ? QColor(Qt::white) : (underMouse() ? kBlue : QColor(0x4a, 0x55, 0x66)));
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

NodeWindow::NodeWindow(nodes::NodeWindowModel& model, std::function<void(QWidget*)> attachShadow, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_model(model) {
  initNodesSkinResource();
  const bool game = model.kind() == nodes::NodeWindowKind::Game;
  setObjectName(game ? QStringLiteral("游戏节点窗口") : QStringLiteral("网络节点窗口"));
  setWindowTitle(QStringLiteral("选择节点"));
  setFixedSize(580, 363);
  setModal(true);
  setFont(uiFont(13));

  auto* caption = new QLabel(QStringLiteral("选择节点"), this);
  caption->setObjectName(QString::fromUtf8(names::kCaption));
  caption->setGeometry(10, 0, 200, kHeader);
  caption->setFont(uiFont(14));
  caption->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  caption->setAttribute(Qt::WA_TransparentForMouseEvents);

  // The tab buttons stand in the opposite order in the two windows: the first from the left is
  // the list the window opens with.
  auto* foreign = m_foreignTab = new TabButton(QStringLiteral("国外节点"), this);
  foreign->setObjectName(QString::fromUtf8(names::kForeignTab));
  // In the game window 国外节点 stands at x 11 and 国内节点 at 122; the network window swaps them, to 120
  // and 10.
  foreign->setGeometry(game ? 11 : 120, 40, 100, 26);
  auto* domestic = m_domesticTab = new TabButton(QStringLiteral("国内节点"), this);
  domestic->setObjectName(QString::fromUtf8(names::kDomesticTab));
  domestic->setGeometry(game ? 122 : 10, 40, 100, 26);

  auto* autoChoice = new ImageButton(this, true);
  m_autoChoice = autoChoice;
  autoChoice->setObjectName(QString::fromUtf8(names::kAutoChoice));
  autoChoice->setGeometry(430, 40, 140, 26);
  autoChoice->setText(QStringLiteral("自动选择最优节点"));

  m_list = new NodeListWidget(model, this);
  m_list->setObjectName(QString::fromUtf8(game ? names::kGameList : names::kNetworkList));
  m_list->setGeometry(10, 72, 560, 248);

  auto* confirm = new ImageButton(this, false);
  confirm->setObjectName(QString::fromUtf8(names::kConfirm));
  confirm->setGeometry(503, 326, 65, 29);
  confirm->setFaces(QStringLiteral("nodes/confirm"));
  confirm->setToolTip(QStringLiteral("确定"));

  auto* close = new ImageButton(this, false);
  close->setObjectName(QString::fromUtf8(names::kClose));
  close->setGeometry(548, 0, 25, 25);
  close->setFaces(QStringLiteral("nodes/close"));
  close->setToolTip(QStringLiteral("关闭"));

  connect(foreign, &QAbstractButton::clicked, this, [this] { m_model.tabClicked(true); });
  connect(domestic, &QAbstractButton::clicked, this, [this] { m_model.tabClicked(false); });
  connect(autoChoice, &QAbstractButton::clicked, this, [this] { m_model.autoChoiceClicked(); });
  connect(confirm, &QAbstractButton::clicked, this, [this] {
    if (!m_model.confirmClicked()) return;
    // m_closing records that the rules have already agreed, so a later reject closes without
    // asking closeClicked again.
    m_closing = true;
    accept();
  });
  connect(close, &QAbstractButton::clicked, this, &NodeWindow::reject);

  if (attachShadow) attachShadow(this);
  m_port.addWindow(this);
  // Called last because the rules may call the view back at once (showTab, rowsReset,
  // showAutoChoice), so every child widget must already exist.
  m_model.opened(*this);
}

NodeWindow::~NodeWindow() { ended(); }

void NodeWindow::reject() {
  // Once the rules have agreed, the check is skipped; otherwise a false from closeClicked keeps
  // the window open.
  if (!m_closing && !m_model.closeClicked()) return;
  m_closing = true;
  QDialog::reject();
}

void NodeWindow::done(int result) {
  QDialog::done(result);
  ended();
}

void NodeWindow::ended() {
  // done and the destructor both reach this point; the flag makes the rules hear closed only once.
  if (m_ended) return;
  m_ended = true;
  // Forwarding stops before closed runs, so no later change of the list's current row reaches the
  // rules.
  m_list->setForwarding(false);
  m_model.closed();
}

void NodeWindow::showTab(bool foreign) {
  m_foreignTab->setChecked(foreign);
  m_domesticTab->setChecked(!foreign);
}

void NodeWindow::showAutoChoice(bool on) { m_autoChoice->setChecked(on); }

void NodeWindow::rowsReset() { m_list->rowsModel()->rowsReset(); }

void NodeWindow::rowsAppended(int first, int last) { m_list->rowsModel()->rowsAppended(first, last); }

void NodeWindow::rowsChanged(int first, int last) { m_list->rowsModel()->rowsChanged(first, last); }

void NodeWindow::clearSelection() { m_list->clearSelection(); }

void NodeWindow::showMessage(const std::string& text) { m_port.messageBox(text, ""); }

void NodeWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.fillRect(QRect(0, 0, width(), kHeader), kBlue);
  p.setPen(QColor(200, 216, 236));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A borderless window moves when its title band is dragged.
void NodeWindow::mousePressEvent(QMouseEvent* event) {
  // Only a left press inside the 30-pixel title band starts a drag. The cursor's offset from the
  // window's corner is kept so the window does not jump: a press 40,10 from the corner keeps the
  // corner 40,10 behind the cursor.
  m_dragging = event->button() == Qt::LeftButton && event->position().y() < kHeader;
  m_dragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
  QDialog::mousePressEvent(event);
}

void NodeWindow::mouseMoveEvent(QMouseEvent* event) {
  // The move also needs the left button held, so after a release no motion moves the window, even
  // though m_dragging stays set.
  if (m_dragging && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - m_dragFrom);
  QDialog::mouseMoveEvent(event);
}

}  // namespace lanshu::ui
