#pragma once
// The two node selection windows (选择节点), 580 x 363, borderless with a drop shadow: the caption,
// the two tab buttons (their places differ per window), the automatic-choice toggle, the report
// list with check boxes, 确定 and the cross. The window only shows and forwards: the rules and the
// rows live in nodes::NodeWindowModel, which outlives it; the window is the rules' NodeWindowView.
//
// Thread: the UI thread.

#include <QAbstractButton>
#include <QDialog>
#include <functional>

#include "nodes/node_window_model.h"
#include "widgets/qt_window_port.h"

namespace lanshu::ui {

class ImageButton;
class NodeListWidget;

// A tab button: its face shows whether it is the checked tab; only the program checks it.
class TabButton : public QAbstractButton {
  Q_OBJECT
 public:
  TabButton(const QString& caption, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  void nextCheckState() override {}
};

class NodeWindow : public QDialog, public nodes::NodeWindowView {
  Q_OBJECT
 public:
  // `attachShadow`: the drop shadow (RGB(100, 100, 100), size 1); nothing when not given.
  NodeWindow(nodes::NodeWindowModel& model, std::function<void(QWidget*)> attachShadow, QWidget* owner = nullptr);
  ~NodeWindow() override;

  NodeListWidget* list() const { return m_list; }
  QtWindowPort& port() { return m_port; }

  // 关闭 and Esc go through the rules (they refuse while the probe runs).
  void reject() override;
  void done(int result) override;

  // What the rules show (NodeWindowView).
  void showTab(bool foreign) override;
  void showAutoChoice(bool on) override;
  void rowsReset() override;
  void rowsAppended(int first, int last) override;
  void rowsChanged(int first, int last) override;
  void clearSelection() override;
  void showMessage(const std::string& text) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void ended();

  nodes::NodeWindowModel& m_model;
  QtWindowPort m_port;
  NodeListWidget* m_list = nullptr;
  QAbstractButton* m_foreignTab = nullptr;
  QAbstractButton* m_domesticTab = nullptr;
  QAbstractButton* m_autoChoice = nullptr;
  bool m_ended = false;
  bool m_closing = false;  // the rules have agreed to close
  QPoint m_dragFrom;
  bool m_dragging = false;
};

}  // namespace lanshu::ui
