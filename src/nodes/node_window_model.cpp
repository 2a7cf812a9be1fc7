#include "nodes/node_window_model.h"

#include <utility>

#include "base/log.h"
#include "nodes/node_controls.h"
#include "text/gbk.h"

namespace lanshu::nodes {

using namespace controls;

// The rows of one load as ProbeRows sees them on the load worker: the addresses come from the
// lines the worker listed, and every result is posted to the UI thread for that load only.
class NodeWindowModel::LoadRows : public NodeRows {
 public:
  LoadRows(NodeWindowModel& model, unsigned generation, std::vector<std::string> addresses)
      : m_model(model), m_generation(generation), m_addresses(std::move(addresses)) {}

  // The window counts as gone when it has closed or a newer load has been requested.
  bool windowExists() override {
    std::lock_guard lock(m_model.m_mutex);
    return m_model.m_open && m_model.m_generation == m_generation;
  }
  int rowCount() override { return static_cast<int>(m_addresses.size()); }
  std::string cell(int row, NodeColumn column) override {
    return column == NodeColumn::Address ? m_addresses[static_cast<size_t>(row)] : std::string();
  }
  // ProbeRows writes the text, then the icon, of each row: both go to the list together.
  void setLatencyText(int, const std::string& text) override { m_text = text; }
  void setSignalIcon(int row, int level) override {
    m_model.postForLoad(m_generation,
                        [&model = m_model, row, text = m_text, level] { model.m_list->setLatency(row, text, level); });
  }

 private:
  NodeWindowModel& m_model;
  const unsigned m_generation;
  const std::vector<std::string> m_addresses;
  std::string m_text;
};

NodeWindowModel::NodeWindowModel(NodeWindowKind kind, NodeWindowHooks hooks, port::WindowPort& mainWindow,
                                 CurrentNodes& nodes)
    : m_kind(kind), m_hooks(std::move(hooks)), m_main(mainWindow), m_nodes(nodes) {}

NodeWindowModel::~NodeWindowModel() { stopWorkers(); }

void NodeWindowModel::stopWorkers() {
  {
    // Whatever the workers still post belongs to no load.
    std::lock_guard lock(m_mutex);
    ++m_generation;
    ++m_delayProbe;
  }
  m_stopped = true;  // nothing starts after the clean-up (a window closed by the exit itself)
  for (auto& worker : m_workers) worker.thread.request_stop();
  m_workers.clear();  // joins
}

const char* NodeWindowModel::settingsSection() const { return m_kind == NodeWindowKind::Game ? "JDXZ" : "WLJD"; }

int NodeWindowModel::chosenRow() const {
  std::lock_guard lock(m_mutex);
  return m_chosenRow;
}

bool NodeWindowModel::testing() const {
  std::lock_guard lock(m_mutex);
  return m_testing;
}

void NodeWindowModel::opened(port::WindowPort& window, NodeListView& list) {
  m_window = &window;
  m_list = &list;
  {
    std::lock_guard lock(m_mutex);
    m_open = true;
  }
  m_autoChoice = m_hooks.readSetting(settingsSection(), "auto", "0") != "0";
  window.setChecked(kAutoChoice, m_autoChoice);
  const bool foreign = m_kind == NodeWindowKind::Game;  // the first tab from the left
  window.setChecked(kForeignTab, foreign);
  window.setChecked(kDomesticTab, !foreign);
  startLoad(foreign);
}

void NodeWindowModel::closed() {
  {
    std::lock_guard lock(m_mutex);
    m_open = false;
  }
  m_window = nullptr;
  m_list = nullptr;
  if (m_kind == NodeWindowKind::Game) {
    // A closed game window wants no more probes.
    for (auto& worker : m_workers) {
      if (worker.isLoad) worker.thread.request_stop();
    }
    const GameNode node = m_nodes.currentGameNode();
    m_main.setText(controls::kGameNodeInfo, text::gbk("当前节点：") + node.name);
    m_main.setEnabled(controls::kStartAcceleration, !node.address.empty());
    return;
  }
  const NetworkNode node = m_nodes.currentNetworkNode();
  m_main.setText(controls::kNetworkNode, text::gbk("当前节点：") + node.name);
  m_main.setText(controls::kNetworkNodeName, node.name);
  startDelayProbe(node.address);
  if (m_hooks.resendProxyLine) m_hooks.resendProxyLine(node);
}

void NodeWindowModel::tabClicked(bool foreign) {
  if (m_window == nullptr) return;
  m_window->setChecked(kForeignTab, foreign);
  m_window->setChecked(kDomesticTab, !foreign);
  startLoad(foreign);
}

void NodeWindowModel::autoChoiceClicked() {
  if (m_window == nullptr) return;
  const bool on = !m_autoChoice;
  m_autoChoice = on;
  m_window->setChecked(kAutoChoice, on);
  m_hooks.writeSetting(settingsSection(), "auto", on ? "1" : "0");
}

bool NodeWindowModel::confirmClicked() {
  if (m_window == nullptr || m_list == nullptr) return false;
  int chosen = -1;
  bool busy = false;
  {
    std::lock_guard lock(m_mutex);
    chosen = m_chosenRow;
    busy = m_testing;
  }
  const auto say = [this](const char* message) {
    m_window->messageBox(text::gbk(message), "");
    return false;
  };
  if (chosen < 0 || chosen >= m_list->rowCount()) return say("请选择一个节点");
  const auto cell = [&](NodeColumn column) { return m_list->cell(chosen, column); };
  if (m_kind == NodeWindowKind::Network) {
    const bool s5 = isS5Port(cell(NodeColumn::Port));
    const bool programProxy = m_hooks.programProxyMode && m_hooks.programProxyMode();
    if (programProxy && !s5) return say("您选择的是指定程序代理，请选择S5线路。");
    if (!programProxy && s5) return say("您选择的是全局或海外代理，请选择非S5线路。");
  }
  if (busy) return say("请等待测速完成。");
  if (m_kind == NodeWindowKind::Game) {
    m_nodes.setCurrentGameNode(GameNode{cell(NodeColumn::Name), cell(NodeColumn::Address), cell(NodeColumn::UserName),
                                        cell(NodeColumn::Password)});
  } else {
    m_nodes.setCurrentNetworkNode(NetworkNode{cell(NodeColumn::Name), cell(NodeColumn::Address),
                                              cell(NodeColumn::UserName), cell(NodeColumn::Password),
                                              cell(NodeColumn::Port)});
  }
  return true;
}

bool NodeWindowModel::closeClicked() {
  if (!testing()) return true;
  if (m_window != nullptr) m_window->messageBox(text::gbk("请等待测速完成。"), "");
  return false;
}

void NodeWindowModel::rowBecameCurrent(int row) {
  if (m_list == nullptr || row < 0 || row >= m_list->rowCount()) return;
  tickOnly(row);
  m_list->clearSelection();
}

void NodeWindowModel::rowTicked(int row) {
  if (m_list == nullptr || row < 0 || row >= m_list->rowCount()) return;
  const int previous = chosenRow();
  if (previous >= 0 && previous != row && previous < m_list->rowCount()) {
    m_list->setTicked(previous, false);
  } else if (previous < 0) {
    for (int r = 0; r < m_list->rowCount(); ++r) {
      if (r != row) m_list->setTicked(r, false);
    }
  }
  std::lock_guard lock(m_mutex);
  m_chosenRow = row;
}

void NodeWindowModel::rowUnticked(int) {
  if (m_list == nullptr) return;
  for (int r = 0; r < m_list->rowCount(); ++r) {
    if (m_list->isTicked(r)) return;
  }
  const int chosen = chosenRow();
  if (chosen >= 0 && chosen < m_list->rowCount()) m_list->setTicked(chosen, true);
}

void NodeWindowModel::tickOnly(int row) {
  for (int r = 0; r < m_list->rowCount(); ++r) m_list->setTicked(r, r == row);
  std::lock_guard lock(m_mutex);
  m_chosenRow = row;
}

void NodeWindowModel::startLoad(bool foreign) {
  reapWorkers();
  unsigned generation = 0;
  {
    std::lock_guard lock(m_mutex);
    generation = ++m_generation;
    m_chosenRow = -1;
    m_testing = true;
  }
  // The rows shown belong to the list requested last; an earlier load's rows and probes go.
  for (auto& worker : m_workers) {
    if (worker.isLoad) worker.thread.request_stop();
  }
  if (m_list != nullptr) m_list->clearRows();
  spawn(true, [this, generation, foreign](std::stop_token stop) {
    log::setThreadName("node-window-load");
    runLoad(generation, foreign, std::move(stop));
  });
}

// Thread: "node-window-load", one per list load of a node window; joined by the model.
void NodeWindowModel::runLoad(unsigned generation, bool foreign, std::stop_token stop) {
  const std::string listText = m_hooks.fetchList(foreign);
  if (m_kind == NodeWindowKind::Network) {
    std::lock_guard lock(m_mutex);
    if (m_generation == generation) m_nodes.setKeptNetworkListText(listText);
  }
  postForLoad(generation, [this] { m_list->clearRows(); });
  const size_t fields = m_kind == NodeWindowKind::Game ? 4 : 5;
  std::vector<std::string> addresses;
  for (const std::string& line : cutLinesAtCrLf(listText)) {
    std::vector<std::string> f = splitFields(line);
    if (f.size() != fields) continue;
    addresses.push_back(f[1]);
    std::vector<std::string> cells{f[0], "..."};
    cells.insert(cells.end(), f.begin() + 1, f.end());
    postForLoad(generation, [this, cells = std::move(cells)] { m_list->addRow(cells); });
  }
  bool open = false;
  bool unchosen = false;
  {
    std::lock_guard lock(m_mutex);
    open = m_open && m_generation == generation;
    unchosen = m_chosenRow < 0;
  }
  int best = -1;
  // A network window closed while its rows were listed stops here; a row ticked by then skips the
  // probe (its latency cells keep "...").
  if (unchosen && (open || m_kind == NodeWindowKind::Game) && !stop.stop_requested()) {
    LoadRows rows(*this, generation, std::move(addresses));
    best = ProbeRows(rows, m_kind, m_hooks.probe, stop);
  }
  postForLoad(generation, [this, best] {
    // The automatic choice does not overrule a row that the user ticked meanwhile.
    if (best >= 0 && best < m_list->rowCount() && chosenRow() < 0 && m_autoChoice) tickOnly(best);
  });
  postForLoad(
      generation,
      [this] {
        std::lock_guard lock(m_mutex);
        m_testing = false;
      },
      false);
}

void NodeWindowModel::postForLoad(unsigned generation, std::function<void()> task, bool needsWindow) {
  m_hooks.post([this, generation, task = std::move(task), needsWindow] {
    {
      std::lock_guard lock(m_mutex);
      if (m_generation != generation) return;
    }
    if (needsWindow && m_list == nullptr) return;
    task();
  });
}

void NodeWindowModel::startDelayProbe(const std::string& address) {
  unsigned probe = 0;
  {
    std::lock_guard lock(m_mutex);
    probe = ++m_delayProbe;
  }
  m_main.setText(kNetworkDelay, "...");
  spawn(false, [this, probe, address](std::stop_token) {
    log::setThreadName("node-delay-probe");
    const int latency = m_hooks.probe(address);
    m_hooks.post([this, probe, latency] {
      {
        std::lock_guard lock(m_mutex);
        if (m_delayProbe != probe) return;  // a later closing probes again
      }
      m_main.setText(kNetworkDelay, std::to_string(latency));
    });
  });
}

void NodeWindowModel::spawn(bool isLoad, std::function<void(std::stop_token)> body) {
  if (m_stopped) return;
  auto done = std::make_shared<bool>(false);
  Worker worker;
  worker.done = done;
  worker.isLoad = isLoad;
  worker.thread = std::jthread([this, done, body = std::move(body)](std::stop_token stop) {
    body(std::move(stop));
    std::lock_guard lock(m_mutex);
    *done = true;
  });
  m_workers.push_back(std::move(worker));
}

void NodeWindowModel::reapWorkers() {
  std::vector<Worker> finished;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if (*it->done) {
        finished.push_back(std::move(*it));
        it = m_workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  finished.clear();  // joins threads that have already ended, outside the lock
}

}  // namespace lanshu::nodes
