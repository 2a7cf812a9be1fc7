#pragma once
// What the node window rules are tested against: a UI loop that runs posted tasks on the test's
// own thread (the "UI thread"), node lists served by list flag, a prober by address that can hold
// probes back, and the recording views of the node window and the main window.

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

#include "nodes/node_window_model.h"
#include "nodes/recording_node_views.h"
#include "support/map_settings.h"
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
    h.settings = &settings;
    h.resendProxyLine = [this](const NetworkNode& n) { resent.push_back(n); };
    model = std::make_unique<NodeWindowModel>(kind, std::move(h), mainView, nodes);
  }
  ~NodeWindowRig() {
    ui.release();
    prober.release();
    server.release();
    model.reset();  // stops and joins its workers
  }

  void open() { model->opened(window); }
  // Runs posted tasks until the load requested last has ended its probe.
  bool settle() {
    return ui.pumpUntil([&] { return !model->testing(); });
  }
  std::vector<std::string> messages() { return window.messages; }
  // One field of every row (UTF-8), as the rules keep them.
  std::vector<std::string> column(NodeColumn c) const {
    std::vector<std::string> out;
    for (const NodeRow& r : model->rows()) {
      const std::string* fields[] = {&r.name, &r.latency, &r.address, &r.userName, &r.secret, &r.port};
      out.push_back(text::gbkToUtf8(*fields[static_cast<size_t>(c)]));
    }
    return out;
  }
  std::vector<int> ticked() const {
    std::vector<int> out;
    for (size_t r = 0; r < model->rows().size(); ++r) {
      if (model->rows()[r].ticked) out.push_back(static_cast<int>(r));
    }
    return out;
  }
  int rowCount() const { return static_cast<int>(model->rows().size()); }
  GameNode gameNode() const { return nodes.currentGameNode(); }
  NetworkNode networkNode() const { return nodes.currentNetworkNode(); }
  std::string kept() const { return nodes.keptNetworkListText(); }

  // Declared before the model: its posted tasks and held workers end before these go.
  UiLoop ui;
  ListServer server;
  HeldProber prober;
  RecordingNodeWindowView window;
  RecordingMainNodeView mainView;
  lanshu::testing::MapSettings settings;
  std::vector<std::string>& settingWrites = settings.writes;
  CurrentNodes nodes;
  std::vector<NetworkNode> resent;
  std::unique_ptr<NodeWindowModel> model;
};

}  // namespace lanshu::nodes::testing_support
