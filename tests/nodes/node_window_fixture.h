#pragma once
// What the node window rules are tested against: a UI loop that runs posted tasks on the test's
// own thread (the "UI thread"), a report list over a vector, node lists served by list flag, a
// prober by address that can hold probes back, and the recording window ports of the node window
// and the main window.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nodes/node_list_view.h"
#include "nodes/node_window_model.h"
#include "support/recording_window_port.h"
#include "text/gbk.h"

namespace lanshu::nodes::testing_support {

using namespace std::chrono_literals;

// Tasks posted from any thread run when the test pumps, in order, on the test's thread.
class UiLoop {
 public:
  void post(std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_changed.notify_all();
    // A worker can be held right after posting its n-th task (the rows of a list are posted one
    // by one, before the load decides whether to probe).
    if (std::this_thread::get_id() != m_uiThread && ++m_workerPosts == holdWorkerAfterPosts) {
      m_held = true;
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return !m_held; });
    }
  }
  // Runs posted tasks until `done` holds (checked between tasks) or `limit` has passed.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (done()) return true;
      std::unique_lock lock(m_mutex);
      if (!m_changed.wait_until(lock, deadline, [&] { return !m_tasks.empty(); })) return done();
      auto task = std::move(m_tasks.front());
      m_tasks.pop_front();
      lock.unlock();
      task();
    }
  }
  // Waits until a worker is held (see holdWorkerAfterPosts), running tasks meanwhile.
  bool pumpUntilHeld() {
    return pumpUntil([&] {
      std::lock_guard lock(m_mutex);
      return m_held;
    });
  }
  void release() {
    std::lock_guard lock(m_mutex);
    m_held = false;
    holdWorkerAfterPosts = -1;
    m_changed.notify_all();
  }
  std::function<void(std::function<void()>)> poster() {
    return [this](std::function<void()> task) { post(std::move(task)); };
  }

  int holdWorkerAfterPosts = -1;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_tasks;
  std::thread::id m_uiThread = std::this_thread::get_id();
  int m_workerPosts = 0;
  bool m_held = false;
};

struct VectorList : NodeListView {
  struct Row {
    std::vector<std::string> cells;
    int icon = -1;
    bool ticked = false;
  };
  std::vector<Row> rows;
  int clears = 0;
  int selectionClears = 0;

  void clearRows() override {
    rows.clear();
    ++clears;
  }
  void addRow(const std::vector<std::string>& cells) override { rows.push_back({cells}); }
  int rowCount() override { return static_cast<int>(rows.size()); }
  std::string cell(int row, NodeColumn column) override {
    const auto& c = rows.at(static_cast<size_t>(row)).cells;
    const auto i = static_cast<size_t>(column);
    return i < c.size() ? c[i] : std::string();
  }
  void setLatency(int row, const std::string& text, int level) override {
    rows.at(static_cast<size_t>(row)).cells.at(1) = text;
    rows.at(static_cast<size_t>(row)).icon = level;
  }
  void setTicked(int row, bool ticked) override { rows.at(static_cast<size_t>(row)).ticked = ticked; }
  bool isTicked(int row) override { return rows.at(static_cast<size_t>(row)).ticked; }
  void clearSelection() override { ++selectionClears; }

  std::vector<std::string> column(NodeColumn c) {
    std::vector<std::string> out;
    for (int r = 0; r < rowCount(); ++r) out.push_back(text::gbkToUtf8(cell(r, c)));
    return out;
  }
  std::vector<int> ticked() {
    std::vector<int> out;
    for (int r = 0; r < rowCount(); ++r) {
      if (rows[static_cast<size_t>(r)].ticked) out.push_back(r);
    }
    return out;
  }
};

// Latency by address; probes of addresses in `held` wait until released.
struct HeldProber {
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, int> latency;
  std::vector<std::string> held;
  bool released = false;
  std::vector<std::string> asked;

  Prober fn() {
    return [this](const std::string& address) {
      std::unique_lock lock(m);
      asked.push_back(address);
      if (std::find(held.begin(), held.end(), address) != held.end()) cv.wait(lock, [&] { return released; });
      const auto it = latency.find(address);
      return it == latency.end() ? 0 : it->second;
    };
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  size_t askedCount() {
    std::lock_guard lock(m);
    return asked.size();
  }
};

// Serves the foreign and domestic list texts; a fetch can be held until released.
struct ListServer {
  std::mutex m;
  std::condition_variable cv;
  std::map<bool, std::string> lists;
  bool holdNext = false;
  bool released = false;
  int fetches = 0;

  std::function<std::string(bool)> fn() {
    return [this](bool foreign) {
      std::unique_lock lock(m);
      ++fetches;
      if (holdNext) {
        holdNext = false;
        cv.wait(lock, [&] { return released; });
      }
      return lists[foreign];
    };
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  int fetchCount() {
    std::lock_guard lock(m);
    return fetches;
  }
};

// One node window (game or network) with everything it talks to.
struct NodeWindowRig {
  // `probe`: the prober of the windows; by default the HeldProber below.
  explicit NodeWindowRig(NodeWindowKind kind, Prober probe = {}) {
    NodeWindowHooks h;
    h.fetchList = server.fn();
    h.probe = probe ? std::move(probe) : prober.fn();
    h.post = ui.poster();
    h.readSetting = [this](const std::string& section, const std::string& key, const std::string& fallback) {
      const auto it = settings.find(section + "/" + key);
      return it == settings.end() ? fallback : it->second;
    };
    h.writeSetting = [this](const std::string& section, const std::string& key, const std::string& value) {
      settings[section + "/" + key] = value;
      settingWrites.push_back(section + "/" + key + "=" + value);
    };
    h.resendProxyLine = [this](const NetworkNode& n) { resent.push_back(n); };
    h.programProxyMode = [this] { return programProxy; };
    model = std::make_unique<NodeWindowModel>(kind, std::move(h), mainWindow, nodes);
  }
  ~NodeWindowRig() {
    ui.release();
    prober.release();
    server.release();
    model.reset();  // stops and joins its workers
  }

  void open() { model->opened(window, list); }
  // Runs posted tasks until the load requested last has ended its probe.
  bool settle() {
    return ui.pumpUntil([&] { return !model->testing(); });
  }
  std::vector<std::string> messages() { return window.messages; }
  GameNode gameNode() const { return nodes.currentGameNode(); }
  NetworkNode networkNode() const { return nodes.currentNetworkNode(); }
  std::string kept() const { return nodes.keptNetworkListText(); }

  // Declared before the model: its posted tasks and held workers end before these go.
  UiLoop ui;
  ListServer server;
  HeldProber prober;
  VectorList list;
  testing::RecordingWindowPort window;
  testing::RecordingWindowPort mainWindow;
  std::map<std::string, std::string> settings;
  std::vector<std::string> settingWrites;
  CurrentNodes nodes;
  std::vector<NetworkNode> resent;
  bool programProxy = false;  // the network mode chosen on the main window
  std::unique_ptr<NodeWindowModel> model;
};

}  // namespace lanshu::nodes::testing_support
