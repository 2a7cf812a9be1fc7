#pragma once
// The rules of the two node selection windows (选择节点): the game node window, opened from a
// game's page, and the network node window, opened from the network page. Each lists the nodes of
// one list (foreign or domestic, switched by two tab buttons), probes them, and on 确定 copies the
// chosen row's node into the current game or network node. The rows (node, latency, tick) and the
// chosen row live here; the Qt windows (nodes/ui/) show them through an item model, forward the
// user's events here and never hand a node's fields back.
//
// Threads: every member is called on the UI thread. A list load runs on a worker thread of the
// model ("node-window-load"); it fetches and probes but touches neither rows nor view: whatever it
// shows is handed to hooks.post, which runs it on the UI thread in order, and is dropped there when its load
// is no longer the one requested last or the window has closed meanwhile. The workers are stopped
// and joined when the model ends (the model lives as long as the program, like the window state).

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "nodes/current_nodes.h"
#include "nodes/latency.h"
#include "nodes/node_line.h"
#include "nodes/node_rows.h"
#include "nodes/node_views.h"

namespace lanshu::nodes {

struct NodeWindowHooks {
  // The deciphered node list (FetchNodeList): blocks, called on the load worker.
  std::function<std::string(bool foreign)> fetchList;
  // ProbeNode; called on probing threads.
  Prober probe;
  // Runs `task` on the UI thread, after every task posted before it. Never blocks the caller.
  std::function<void(std::function<void()> task)> post;
  // The settings file: the automatic choice's switch of each window (required; outlives the model).
  config::Settings* settings = nullptr;
  // Called on the UI thread after the network window has closed, with the current network node.
  // The program proxy sets it: while it runs, it sends the node's line again (the add-proxy
  // command) so that the proxy tool switches over. Unset, nothing is sent.
  std::function<void(const NetworkNode&)> resendProxyLine;
};

class NodeWindowModel {
 public:
  // `mainView`: the main window's node lines (after closing) and its proxy mode.
  // `nodes`: the current game or network node that 确定 replaces, and (network window) the kept
  // network list text that every load replaces. Both outlive the model.
  NodeWindowModel(NodeWindowKind kind, NodeWindowHooks hooks, MainNodeView& mainView, CurrentNodes& nodes);
  ~NodeWindowModel();
  NodeWindowModel(const NodeWindowModel&) = delete;
  NodeWindowModel& operator=(const NodeWindowModel&) = delete;

  NodeWindowKind kind() const { return m_kind; }

  // The window has been built: reads the automatic-choice setting and shows it, checks the first
  // tab (国外节点 in the game window, 国内节点 in the network window) and starts loading that list.
  // `view` must stay valid until closed().
  void opened(NodeWindowView& view);
  // The window is gone (whichever way). Shows the current node on the main window; in the network
  // window it also probes the new node off the UI thread for its latency and re-sends the proxy line.
  void closed();

  // The tab buttons (foreign = true for 国外节点): checks that tab, clears the choice and starts a
  // new load, whether a load is running or not.
  void tabClicked(bool foreign);
  // The automatic-choice toggle: flips it and stores "1" or "0" under JDXZ / WLJD "auto".
  void autoChoiceClicked();
  // 确定: true when the chosen row's node has been written and the window is to close; else a
  // message box has said why not.
  bool confirmClicked();
  // 关闭 (and any other way of closing the window): true when the window may close.
  bool closeClicked();

  // The user's events on the list. A row became the current (focused) row; the user ticked /
  // cleared a row's box.
  void rowBecameCurrent(int row);
  void rowTicked(int row);
  void rowUnticked(int row);

  // The rows of the list loaded last (UI thread only): what the window shows.
  const std::vector<NodeRow>& rows() const { return m_rows; }
  int chosenRow() const;
  bool testing() const;
  bool autoChoice() const { return m_autoChoice; }

  // Stops every worker of the model and joins them (the exit clean-up; the destructor does it too).
  // Results still on their way are dropped, and no worker starts afterwards.
  void stopWorkers();

 private:
  class LoadRows;
  void startLoad(bool foreign);
  void runLoad(unsigned generation, bool foreign, std::stop_token stop);
  void spawn(bool isLoad, std::function<void(std::stop_token)> body);
  // Posts `task` to run on the UI thread only while `generation` is still the load requested last
  // and, when `needsWindow`, the window is still open.
  void postForLoad(unsigned generation, std::function<void()> task, bool needsWindow = true);
  void tickOnly(int row);
  void setTick(int row, bool ticked);
  void clearRows();
  void appendRow(NodeRow row);
  void showLatency(int row, const std::string& text, int level);
  void startDelayProbe(const std::string& address);
  void reapWorkers();
  const char* settingsSection() const;

  const NodeWindowKind m_kind;
  NodeWindowHooks m_hooks;
  MainNodeView& m_main;
  CurrentNodes& m_nodes;
  NodeWindowView* m_view = nullptr;  // while open; UI thread only
  std::vector<NodeRow> m_rows;       // UI thread only
  bool m_autoChoice = false;         // UI thread only

  mutable std::mutex m_mutex;  // guards the values below that workers read
  bool m_open = false;
  unsigned m_generation = 0;  // of the load requested last
  int m_chosenRow = -1;
  bool m_testing = false;
  unsigned m_delayProbe = 0;  // of the latency probe after closing requested last

  struct Worker {
    std::jthread thread;
    std::shared_ptr<bool> done;  // set (under m_mutex) when the worker's body has ended
    bool isLoad = false;         // a list load (else the latency probe after closing)
  };
  std::vector<Worker> m_workers;  // UI thread only
  bool m_stopped = false;         // stopWorkers has run; UI thread only
};

}  // namespace lanshu::nodes
