#pragma once
// The node windows in the client: one set of window rules per window, living as long as the
// program (their chosen row and testing flag outlive a closed window), and the two buttons that
// open the windows modally.
//
// Thread: the UI thread. The rules' workers post to this object; their tasks are dropped with it.

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "nodes/node_window_model.h"
#include "nodes/ui/main_node_view.h"

class QWidget;

namespace lanshu::ui {

class NodeWindow;

struct NodesWiring {
  port::WindowPort* mainWindow = nullptr;
  nodes::CurrentNodes* nodes = nullptr;  // the program's current nodes (required)
  // The rules' hooks without `post` (NodesUi posts to the UI thread itself).
  nodes::NodeWindowHooks hooks;
  // Whether the network page's chosen mode is "指定程序" (model state of the shell).
  std::function<bool()> programProxyMode;
  // The drop shadow of a node window (RGB(100, 100, 100), size 1).
  std::function<void(QWidget* window)> attachShadow;
};

class NodesUi : public QObject {
  Q_OBJECT
 public:
  explicit NodesUi(NodesWiring wiring);
  ~NodesUi() override;

  nodes::NodeWindowModel& model(nodes::NodeWindowKind kind);

  // Builds the window (not yet shown); the caller shows it or runs it modally.
  std::unique_ptr<NodeWindow> createWindow(nodes::NodeWindowKind kind, QWidget* owner);
  // 超级按钮_节点选择 / 超级按钮_网络节点选择: the window, modally; returns when it has closed.
  void openWindow(nodes::NodeWindowKind kind, QWidget* owner);

  // Stops and joins the windows' workers (the exit clean-up).
  void stopWorkers();

 private:
  // Runs the tasks the workers posted, in order (queued by name, so that Qt's queue carries no
  // data of ours: Qt is not built with the thread sanitizer).
  Q_INVOKABLE void runQueuedTasks();

  NodesWiring m_wiring;
  std::unique_ptr<MainNodeLines> m_mainLines;  // over m_wiring.mainWindow
  // Declared before the models: their workers, joined when the models go, may still post.
  std::mutex m_tasksMutex;
  std::deque<std::function<void()>> m_tasks;
  std::unique_ptr<nodes::NodeWindowModel> m_game;
  std::unique_ptr<nodes::NodeWindowModel> m_network;
};

}  // namespace lanshu::ui
