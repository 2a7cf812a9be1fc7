/*
 * Builds the frameless main window from the rows of shell::MainWindowLayout. Each row creates a
 * widget, timer or property holder under a parent named by an earlier row, and records it in a
 * name-to-object map that control() and replaceControl read. style() then gives named controls
 * their colours, fonts and panel looks. Mouse presses record the press position and call the
 * shell's free-spot handler, which may call startDrag; moving then uses either the system move or
 * the recorded positions. A close request from the system is ignored and only reported through a
 * signal.
 */
#include "shell/ui/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include "shell/main_window_layout.h"
#include "shell/startup.h"
#include "text/gbk.h"
#include "widgets/latency_graph.h"
#include "widgets/skin.h"
#include "widgets/skin_widgets.h"

namespace lanshu::ui {
namespace {

using shell::ControlKind;

// Layout strings are stored in GBK and reach Qt through UTF-8.
QString toQt(const std::string& gbk) { return QString::fromStdString(text::gbkToUtf8(gbk)); }

void setInk(QWidget* w, const QColor& c) {
  // Both roles are set, so the colour applies to label text (WindowText) and to edit box text
  // (Text).
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  w->setPalette(pal);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromUtf8(shell::kMainWindowName));
  setWindowTitle(toQt(shell::ProgramTitle()));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setFixedSize(shell::kMainWindowWidth, shell::kMainWindowHeight);
  setWindowIcon(programIcon());
  setFont(uiFont(13));
  m_background = QPixmap::fromImage(skinImage("background"));
  build();
  // This centres the window in the available area: a 698 x 484 window on a 1920 x 1040 area at
  // (0,0) moves to (611, 278).
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
}

QObject* MainWindow::control(const std::string& name) const {
  const auto it = m_controls.find(name);
  return it == m_controls.end() ? nullptr : it->second;
}

void MainWindow::build() {
  // Rows whose parent is the window's own name resolve to the window through this entry.
  m_controls[shell::kMainWindowName] = this;
  QTabWidget* tabs = nullptr;
  for (const shell::ControlLayout& c : shell::MainWindowLayout()) {
    // An empty parent means the window itself; a parent that is unknown or is not a widget skips
    // the row, so nothing is recorded under its name.
    QWidget* parent = c.parent.empty() ? this : qobject_cast<QWidget*>(control(c.parent));
    if (parent == nullptr) continue;  // the table lists parents first
    const QString name = QString::fromStdString(c.name);
    QObject* made = nullptr;
    QWidget* w = nullptr;
    switch (c.kind) {
      case ControlKind::ImageButton:
      case ControlKind::CheckButton: {
        auto* b = new ImageButton(parent, c.kind == ControlKind::CheckButton);
        b->setFaces(QString::fromStdString(c.picture));
        b->setText(toQt(c.text));
        b->setChecked(c.checked);
        if (!c.tag.empty()) b->setProperty("tag", QString::fromStdString(c.tag));
        w = b;
        break;
      }
      case ControlKind::Label:
      case ControlKind::TransparentLabel: {
        auto* l = new QLabel(toQt(c.text), parent);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setInk(l, QColor(0x33, 0x3d, 0x4d));
        w = l;
        break;
      }
      case ControlKind::BalloonTip: {
        // A balloon tip is an empty label; its text is set later through the port.
        auto* l = new QLabel(parent);
        w = l;
        break;
      }
      case ControlKind::PictureBox: {
        auto* p = new PictureBox(parent);
        p->setPicture(QString::fromStdString(c.picture));
        w = p;
        break;
      }
      case ControlKind::Panel: {
        auto* p = new Panel(parent);
        p->setPicture(QString::fromStdString(c.picture));
        w = p;
        break;
      }
      case ControlKind::EditBox: {
        auto* e = new QLineEdit(toQt(c.text), parent);
        e->setFrame(false);
        w = e;
        break;
      }
      case ControlKind::ReportList: {
        auto* list = new QTreeView(parent);
        list->setRootIsDecorated(false);
        list->setFrameShape(QFrame::NoFrame);
        w = list;
        break;
      }
      case ControlKind::Graph: {
        w = new LatencyGraph(parent);
        break;
      }
      case ControlKind::Canvas: {
        w = new QWidget(parent);
        break;
      }
      case ControlKind::TabControl: {
        // Only the last tab control in the table is remembered for the reset to page 0 at the end.
        tabs = new QTabWidget(parent);
        tabs->tabBar()->hide();
        tabs->setDocumentMode(true);
        tabs->setStyleSheet("QTabWidget::pane { border: 0; margin: 0; padding: 0; }");
        w = tabs;
        break;
      }
      case ControlKind::Page: {
        auto* tabWidget = qobject_cast<QTabWidget*>(parent);
        // A page row whose parent is not a tab widget is skipped. The page gets no geometry below,
        // because the tab widget lays it out once addTab reparents it.
        if (tabWidget == nullptr) continue;
        w = new QWidget();
        tabWidget->addTab(w, toQt(c.text));
        break;
      }
      case ControlKind::Timer: {
        // The timer takes its interval from the row but is not started; like the file dialog
        // holder, it gets no geometry, enabled or visibility settings.
        auto* t = new QTimer(parent);
        t->setInterval(c.interval);
        made = t;
        break;
      }
      case ControlKind::FileDialog: {
        // The file dialog is only a QObject that carries the row's text as its title and its tag
        // as its filter.
        auto* holder = new QObject(parent);
        holder->setProperty("title", toQt(c.text));
        holder->setProperty("filter", toQt(c.tag));
        made = holder;
        break;
      }
    }
    if (w != nullptr) {
      if (c.kind != ControlKind::Page) w->setGeometry(c.x, c.y, c.width, c.height);
      w->setEnabled(c.enabled);
      if (!c.visible) w->hide();
      style(w, c.name);
      made = w;
    }
    made->setObjectName(name);
    // If two rows share a name, the later one replaces the earlier one in the map.
    m_controls[c.name] = made;
  }
  if (tabs != nullptr) tabs->setCurrentIndex(0);
}

// The look of controls whose table row gives no picture.
void MainWindow::style(QWidget* w, const std::string& name) {
  // panel is null unless w is a Panel; only the frame-name branches use it.
  auto* panel = qobject_cast<Panel*>(w);
  if (name == "透明标签_程序名称") {
    setInk(w, Qt::white);
    w->setFont(uiFont(14, true));
  } else if (name == "标签_版本信息") {
    setInk(w, QColor(0x8a, 0x96, 0xa6));
    w->setFont(uiFont(12));
    static_cast<QLabel*>(w)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  } else if (name == "标签_单游戏名称") {
    w->setFont(uiFont(17, true));
  } else if (name == "标签_全区加速" || name == "标签_节点信息" || name == "标签_网络节点") {
    setInk(w, QColor(0x6b, 0x78, 0x8a));
    w->setFont(uiFont(12));
  } else if (name.rfind("标签_状态", 0) == 0) {
    w->setFont(uiFont(14));
  } else if (name == "标签_错误信息") {
    setInk(w, QColor(0xe0, 0x43, 0x35));
    auto* l = static_cast<QLabel*>(w);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  } else if (name == "标签_加速模式") {
    w->setFont(uiFont(17, true));
    static_cast<QLabel*>(w)->setAlignment(Qt::AlignCenter);
  } else if (name == "标签_链接时间" || name == "标签_成功延迟" || name == "标签_网络VPN延迟") {
    setInk(w, QColor(0x1a, 0x7c, 0xe8));
    w->setFont(uiFont(14, true));
  } else if (name == "linkQualityFigures") {
    setInk(w, skin_colour::kMuted);
    w->setFont(uiFont(11));
    static_cast<QLabel*>(w)->setAlignment(Qt::AlignCenter);
  } else if (name == "外形框_单游戏框") {
    panel->setLook(Panel::Look::Card);
  } else if (name == "外形框1" || name == "外形框2" || name == "外形框3" || name == "外形框4") {
    panel->setLook(Panel::Look::Line);
  } else if (name == "外形框_延迟" || name == "外形框_延迟1" || name == "外形框_延迟2") {
    panel->setLook(Panel::Look::Track);
  } else if (name == "外形框_延迟10" || name == "外形框_延迟11" || name == "外形框_延迟12") {
    panel->setLook(Panel::Look::Bar);
  } else if (name == "外形框_自动IP设置") {
    panel->setLook(Panel::Look::Tinted);
  } else if (name == "外形框_网络VPN加速" || name == "画板_游戏列表") {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
  } else if (name == "图片框2") {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
  }
  // The button tweaks and the tab-prefix fill below apply on top of the chain above.
  if (auto* b = qobject_cast<ImageButton*>(w)) {
    if (name.rfind("超级按钮_公告", 0) == 0) {
      b->setCaptionLeft(18);
      b->setFont(uiFont(12));
    } else if (name == "超级按钮_设置游戏路径") {
      b->setCaptionColor(QColor(0x1a, 0x7c, 0xe8));
      b->setFont(uiFont(12));
    } else if (name == "超级按钮_返回游戏界面") {
      b->setCaptionColor(QColor(0x55, 0x62, 0x74));
    }
  }
  if (name.rfind("选择夹_", 0) == 0) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
  }
}

bool MainWindow::replaceControl(const std::string& name, QWidget* replacement) {
  auto* old = qobject_cast<QWidget*>(control(name));
  // Refusing the window itself keeps its own map entry from being replaced or deleted.
  if (old == nullptr || replacement == nullptr || old == this) return false;
  QWidget* parent = old->parentWidget();
  replacement->setParent(parent);
  replacement->setGeometry(old->geometry());
  replacement->setObjectName(old->objectName());
  replacement->setEnabled(old->isEnabled());
  for (QObject* child : old->children()) {
    if (auto* cw = qobject_cast<QWidget*>(child)) {
      // Reparenting hides a widget, so each child's hidden state is read first and restored after
      // the move.
      const bool hidden = cw->isHidden();
      cw->setParent(replacement);
      cw->setVisible(!hidden);
    } else {
      child->setParent(replacement);
    }
  }
  // Placing the replacement just under the old widget means it keeps the old widget's stacking
  // position among its siblings once the old one is deleted.
  replacement->stackUnder(old);
  replacement->setVisible(!old->isHidden());
  // The map entry is updated before the delete, so control(name) never returns the deleted widget.
  m_controls[name] = replacement;
  delete old;
  return true;
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background is drawn unscaled from the top-left corner.
  p.drawPixmap(0, 0, m_background);
}

void MainWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  m_pressGlobal = e->globalPosition().toPoint();
  m_pressWindowPos = pos();
  // The press positions are stored before the handler runs, so a startDrag called from the handler
  // follows this press.
  if (m_freeSpot) m_freeSpot();
}

void MainWindow::startDrag() {
  QWindow* handle = windowHandle();
  // If the window manager accepts the system move, it moves the window; otherwise, or with no
  // native handle, mouseMoveEvent follows the mouse.
  if (handle != nullptr && handle->startSystemMove()) return;
  m_following = true;
}

void MainWindow::mouseMoveEvent(QMouseEvent* e) {
  if (m_following && (e->buttons() & Qt::LeftButton)) {
    // The new position is the window's position at the press plus the mouse's travel since then: a
    // press at (100,100) with the window at (50,50), followed by a move to (130,110), puts the
    // window at (80,60).
    move(m_pressWindowPos + e->globalPosition().toPoint() - m_pressGlobal);
  }
}

// Releasing any mouse button ends the manual following.
void MainWindow::mouseReleaseEvent(QMouseEvent*) { m_following = false; }

void MainWindow::closeEvent(QCloseEvent* e) {
  // The program's own ways out are the tray's "退出程序" and the start-up failures; a close
  // request of the system does nothing.
  e->ignore();
  emit closeRequested();
}

}  // namespace lanshu::ui
