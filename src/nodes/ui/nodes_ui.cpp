#include "nodes/ui/nodes_ui.h"

#include <QMetaObject>

#include "nodes/ui/node_window.h"

namespace lanshu::ui {

NodesUi::NodesUi(NodesWiring wiring) : m_wiring(std::move(wiring)) {
  nodes::NodeWindowHooks hooks = m_wiring.hooks;
  // Queued to this object: in order, on the UI thread, and dropped once this object is gone.
  hooks.post = [this](std::function<void()> task) {
    {
      std::lock_guard lock(m_tasksMutex);
      m_tasks.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(this, "runQueuedTasks", Qt::QueuedConnection);
  };
  m_mainLines = std::make_unique<MainNodeLines>(*m_wiring.mainWindow, m_wiring.programProxyMode);
  m_game = std::make_unique<nodes::NodeWindowModel>(nodes::NodeWindowKind::Game, hooks, *m_mainLines, *m_wiring.nodes);
  m_network =
      std::make_unique<nodes::NodeWindowModel>(nodes::NodeWindowKind::Network, hooks, *m_mainLines, *m_wiring.nodes);
}

// The models stop and join their workers here, before the tasks they posted are dropped with
// this object.
NodesUi::~NodesUi() = default;

void NodesUi::runQueuedTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_tasksMutex);
      if (m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
  }
}

nodes::NodeWindowModel& NodesUi::model(nodes::NodeWindowKind kind) {
  return kind == nodes::NodeWindowKind::Game ? *m_game : *m_network;
}

std::unique_ptr<NodeWindow> NodesUi::createWindow(nodes::NodeWindowKind kind, QWidget* owner) {
  return std::make_unique<NodeWindow>(model(kind), m_wiring.attachShadow, owner);
}

void NodesUi::stopWorkers() {
  m_game->stopWorkers();
  m_network->stopWorkers();
}

void NodesUi::openWindow(nodes::NodeWindowKind kind, QWidget* owner) {
  const auto window = createWindow(kind, owner);
  window->exec();
}

}  // namespace lanshu::ui
