/*
 * Drives one node selection window. Opening starts a list load, and each load runs on its own
 * worker thread: it fetches the list, posts the rows to the UI thread, probes their addresses
 * through ProbeRows and posts the latencies, the automatic choice and the end of testing. A
 * generation counter, shared under m_mutex, ties every posted task to one load; a newer load or
 * stopWorkers bumps it, so stale tasks return without effect. The rows, the view pointer and the
 * ticks belong to the UI thread, while the chosen row, the testing and open flags and the counters
 * are read across threads under the mutex. Closing shows the current node on the main window, and
 * the network window then starts a separate delay probe.
 */
#include "nodes/node_window_model.h"

#include <utility>

#include "base/log.h"
#include "text/gbk.h"

namespace lanshu::nodes {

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
    // ProbeRows reads only the address column, so any other column returns empty text.
    return column == NodeColumn::Address ? m_addresses[static_cast<size_t>(row)] : std::string();
  }
  // ProbeRows writes the text, then the icon, of each row: both go to the row together.
  void setLatencyText(int, const std::string& text) override { m_text = text; }
  void setSignalIcon(int row, int level) override {
    // The text saved by the preceding setLatencyText is captured by value together with the level,
    // so the next row's setLatencyText cannot change it before the UI thread runs the task.
    m_model.postForLoad(m_generation,
                        [&model = m_model, row, text = m_text, level] { model.showLatency(row, text, level); });
  }

 private:
  NodeWindowModel& m_model;
  const unsigned m_generation;
  const std::vector<std::string> m_addresses;
  // Holds one row's text between setLatencyText and setSignalIcon; only the load worker touches
  // it.
  std::string m_text;
};

NodeWindowModel::NodeWindowModel(NodeWindowKind kind, NodeWindowHooks hooks, MainNodeView& mainView,
                                 CurrentNodes& nodes)
    : m_kind(kind), m_hooks(std::move(hooks)), m_main(mainView), m_nodes(nodes) {}

NodeWindowModel::~NodeWindowModel() { stopWorkers(); }

void NodeWindowModel::stopWorkers() {
  {
    // Whatever the workers still post belongs to no load.
    std::lock_guard lock(m_mutex);
    // Bumping both counters makes every queued postForLoad task and every delay-probe result
    // return without touching the model.
    ++m_generation;
    ++m_delayProbe;
  }
  m_stopped = true;  // nothing starts after the clean-up (a window closed by the exit itself)
  // A stop request lets a running ProbeRows end early; the clear then waits for each thread, so no
  // worker outlives the model it captures.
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

void NodeWindowModel::opened(NodeWindowView& view) {
  m_view = &view;
  {
    std::lock_guard lock(m_mutex);
    m_open = true;
  }
  // Any stored value other than "0" turns the automatic choice on, and a missing entry reads as
  // "0", which is off.
  m_autoChoice = m_hooks.settings->read(settingsSection(), "auto", "0") != "0";
  view.showAutoChoice(m_autoChoice);
  const bool foreign = m_kind == NodeWindowKind::Game;  // the first tab from the left
  view.showTab(foreign);
  startLoad(foreign);
}

void NodeWindowModel::closed() {
  {
    std::lock_guard lock(m_mutex);
    m_open = false;
  }
  m_view = nullptr;
  if (m_kind == NodeWindowKind::Game) {
    // A closed game window wants no more probes.
    for (auto& worker : m_workers) {
      // Only load workers are stopped; a running delay probe is left to finish.
      if (worker.isLoad) worker.thread.request_stop();
    }
    const GameNode node = m_nodes.currentGameNode();
    m_main.showGameNodeLine(text::gbk("当前节点：") + node.name);
    // The start button is enabled only when the current game node has a non-empty address.
    m_main.enableStart(!node.address.empty());
    return;
  }
  const NetworkNode node = m_nodes.currentNetworkNode();
  m_main.showNetworkNode(node.name);
  // The network window probes the current node's latency again on every close, whether or not 确定
  // changed the node.
  startDelayProbe(node.address);
  if (m_hooks.resendProxyLine) m_hooks.resendProxyLine(node);
}

void NodeWindowModel::tabClicked(bool foreign) {
  // Clicks that arrive after closing, when m_view is null, are ignored.
  if (m_view == nullptr) return;
  m_view->showTab(foreign);
  startLoad(foreign);
}

void NodeWindowModel::autoChoiceClicked() {
  if (m_view == nullptr) return;
  m_autoChoice = !m_autoChoice;
  m_view->showAutoChoice(m_autoChoice);
  // The toggle is saved at once under the window's own section, and the next opened() reads it
  // back.
  m_hooks.settings->write(settingsSection(), "auto", m_autoChoice ? "1" : "0");
}

bool NodeWindowModel::confirmClicked() {
  if (m_view == nullptr) return false;
  int chosen = -1;
  bool busy = false;
  {
    std::lock_guard lock(m_mutex);
    chosen = m_chosenRow;
    busy = m_testing;
  }
  const auto say = [this](const char* message) {
    m_view->showMessage(text::gbk(message));
    return false;
  };
  // chosen is -1 after every new load until a tick or the automatic choice sets it, so confirming
  // too early asks the user to choose a node.
  if (chosen < 0 || chosen >= static_cast<int>(m_rows.size())) return say("请选择一个节点");
  const NodeRow& row = m_rows[static_cast<size_t>(chosen)];
  if (m_kind == NodeWindowKind::Network) {
    // The line kind must match the proxy mode: an S5 line under program proxy, a dial-up line
    // (port "0") otherwise. For example, port "1080" is refused outside program proxy mode.
    const bool s5 = isS5Port(row.port);
    const bool programProxy = m_main.programProxyMode();
    if (programProxy && !s5) return say("您选择的是指定程序代理，请选择S5线路。");
    if (!programProxy && s5) return say("您选择的是全局或海外代理，请选择非S5线路。");
  }
  // The kind check comes before the busy check, so a wrong line kind is reported even while
  // testing.
  if (busy) return say("请等待测速完成。");
  if (m_kind == NodeWindowKind::Game) {
    // The row's secret goes back into the node's key, or into its password for a network node.
    m_nodes.setCurrentGameNode(GameNode{row.name, row.address, row.userName, row.secret});
  } else {
    m_nodes.setCurrentNetworkNode(NetworkNode{row.name, row.address, row.userName, row.secret, row.port});
  }
  return true;
}

bool NodeWindowModel::closeClicked() {
  // Reads m_testing under the lock; the load's last posted task is what clears it.
  if (!testing()) return true;
  if (m_view != nullptr) m_view->showMessage(text::gbk("请等待测速完成。"));
  return false;
}

void NodeWindowModel::rowBecameCurrent(int row) {
  if (m_view == nullptr || row < 0 || row >= static_cast<int>(m_rows.size())) return;
  tickOnly(row);
  // Moving to a row ticks that row alone and drops the selection highlight, so the tick is the
  // only mark.
  m_view->clearSelection();
}

void NodeWindowModel::rowTicked(int row) {
  const int count = static_cast<int>(m_rows.size());
  if (m_view == nullptr || row < 0 || row >= count) return;
  setTick(row, true);
  const int previous = chosenRow();
  // With a valid previous choice, only that row is unticked. When previous is -1, every other row
  // is unticked. A previous index at or above count unticks nothing.
  if (previous >= 0 && previous != row && previous < count) {
    setTick(previous, false);
  } else if (previous < 0) {
    for (int r = 0; r < count; ++r) {
      if (r != row) setTick(r, false);
    }
  }
  std::lock_guard lock(m_mutex);
  // The choice is recorded last, under the lock, because workers read it through chosenRow().
  m_chosenRow = row;
}

void NodeWindowModel::rowUnticked(int row) {
  const int count = static_cast<int>(m_rows.size());
  if (m_view == nullptr || row < 0 || row >= count) return;
  setTick(row, false);
  for (const NodeRow& r : m_rows) {
    if (r.ticked) return;
  }
  // The last tick cannot be taken away: the chosen row keeps it.
  const int chosen = chosenRow();
  // With no chosen row (-1 during a load), the untick stands and no row keeps a tick.
  if (chosen >= 0 && chosen < count) setTick(chosen, true);
}

void NodeWindowModel::tickOnly(int row) {
  // setTick skips rows that are already in the wanted state, so only the rows that change are
  // reported to the view.
  for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) setTick(r, r == row);
  std::lock_guard lock(m_mutex);
  m_chosenRow = row;
}

void NodeWindowModel::setTick(int row, bool ticked) {
  NodeRow& r = m_rows[static_cast<size_t>(row)];
  if (r.ticked == ticked) return;
  r.ticked = ticked;
  if (m_view != nullptr) m_view->rowsChanged(row, row);
}

void NodeWindowModel::appendRow(NodeRow row) {
  m_rows.push_back(std::move(row));
  const int last = static_cast<int>(m_rows.size()) - 1;
  if (m_view != nullptr) m_view->rowsAppended(last, last);
}

void NodeWindowModel::showLatency(int row, const std::string& text, int level) {
  // An out-of-range row index is ignored.
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
  NodeRow& r = m_rows[static_cast<size_t>(row)];
  r.latency = text;
  r.signalLevel = level;
  if (m_view != nullptr) m_view->rowsChanged(row, row);
}

void NodeWindowModel::clearRows() {
  m_rows.clear();
  if (m_view != nullptr) m_view->rowsReset();
}

void NodeWindowModel::startLoad(bool foreign) {
  // Threads that have already finished are joined first, so m_workers does not grow with every tab
  // click.
  reapWorkers();
  unsigned generation = 0;
  {
    std::lock_guard lock(m_mutex);
    // The new generation makes every task that earlier loads have queued return without effect.
    // The choice resets, and testing stays on until this load's last posted task clears it.
    generation = ++m_generation;
    m_chosenRow = -1;
    m_testing = true;
  }
  // The rows shown belong to the list requested last; an earlier load's rows and probes go.
  for (auto& worker : m_workers) {
    if (worker.isLoad) worker.thread.request_stop();
  }
  // Clears the rows at once; the load's first posted task clears them again before its own rows
  // arrive.
  clearRows();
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
    // The fetched text is kept only when no newer load has started during the blocking fetch.
    if (m_generation == generation) m_nodes.setKeptNetworkListText(listText);
  }
  postForLoad(generation, [this] { clearRows(); });
  // A line needs the exact field count after the CR LF cut: a game line with five fields, for
  // example, is skipped.
  const size_t fields = m_kind == NodeWindowKind::Game ? 4 : 5;
  std::vector<std::string> addresses;
  for (const std::string& line : cutLinesAtCrLf(listText)) {
    std::vector<std::string> f = splitFields(line);
    if (f.size() != fields) continue;
    // addresses follows the order of the appended rows, so ProbeRows' row numbers match the
    // model's row indices.
    addresses.push_back(f[1]);
    NodeRow row{f[0], f[1], f[2], f[3], m_kind == NodeWindowKind::Network ? f[4] : std::string()};
    postForLoad(generation, [this, row = std::move(row)]() mutable { appendRow(std::move(row)); });
  }
  bool open = false;
  bool unchosen = false;
  {
    std::lock_guard lock(m_mutex);
    // Both values are read in one locked step, so they describe the same moment.
    open = m_open && m_generation == generation;
    unchosen = m_chosenRow < 0;
  }
  int best = -1;
  // A network window closed while its rows were listed stops here; a row ticked by then skips the
  // probe (its latency cells keep "...").
  if (unchosen && (open || m_kind == NodeWindowKind::Game) && !stop.stop_requested()) {
    LoadRows rows(*this, generation, std::move(addresses));
    // The best row is the first of the fastest answering rows, or -1.
    best = ProbeRows(rows, m_kind, m_hooks.probe, stop);
  }
  postForLoad(generation, [this, best] {
    // The automatic choice does not overrule a row that the user ticked meanwhile.
    if (best >= 0 && best < static_cast<int>(m_rows.size()) && chosenRow() < 0 && m_autoChoice) tickOnly(best);
  });
  postForLoad(
      generation,
      [this] {
        std::lock_guard lock(m_mutex);
        m_testing = false;
      },
      false);
}

// Runs the task on the UI thread only while its load is still the newest; with needsWindow, it
// also needs an open view.
void NodeWindowModel::postForLoad(unsigned generation, std::function<void()> task, bool needsWindow) {
  m_hooks.post([this, generation, task = std::move(task), needsWindow] {
    {
      std::lock_guard lock(m_mutex);
      if (m_generation != generation) return;
    }
    if (needsWindow && m_view == nullptr) return;
    task();
  });
}

void NodeWindowModel::startDelayProbe(const std::string& address) {
  unsigned probe = 0;
  {
    std::lock_guard lock(m_mutex);
    // Each delay probe gets its own number, and only the latest probe's result is shown.
    probe = ++m_delayProbe;
  }
  m_main.showNetworkDelay("...");
  // The stop token is ignored: the probe runs to its end, and stopWorkers waits for it.
  spawn(false, [this, probe, address](std::stop_token) {
    log::setThreadName("node-delay-probe");
    const int latency = m_hooks.probe(address);
    m_hooks.post([this, probe, latency] {
      {
        std::lock_guard lock(m_mutex);
        if (m_delayProbe != probe) return;  // a later closing probes again
      }
      // Shows the bare millisecond count with no unit, or 0 when no echo answered.
      m_main.showNetworkDelay(std::to_string(latency));
    });
  });
}

void NodeWindowModel::spawn(bool isLoad, std::function<void(std::stop_token)> body) {
  // After stopWorkers nothing new starts, so no thread is left unjoined.
  if (m_stopped) return;
  auto done = std::make_shared<bool>(false);
  Worker worker;
  worker.done = done;
  worker.isLoad = isLoad;
  // done is shared with the Worker entry and is set under the same mutex that reapWorkers reads it
  // with.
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
      // A thread marked done may still be leaving its lambda, so the join below waits only for
      // that short tail.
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
