#pragma once
// The rules of the two node selection windows (选择节点): the game node window, opened from a
// game's page, and the network node window, opened from the network page. Each lists the nodes of
// one list (foreign or domestic, switched by two tab buttons), probes them, and on 超级按钮_确定
// copies the ticked node into the current game or network node. The Qt windows (nodes/ui/) only
// forward their events here and show what this writes.
//
// Threads: every member is called on the UI thread. A list load runs on a worker thread of the
// model ("node-window-load"); it fetches and probes but touches no control: whatever it shows is
// handed to hooks.post, which runs it on the UI thread in order, and is dropped there when its load
// is no longer the one requested last or the window has closed meanwhile. The workers are stopped
// and joined when the model ends (the model lives as long as the program, like the window state).

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "nodes/current_nodes.h"
#include "nodes/latency.h"
#include "nodes/node_line.h"
#include "nodes/node_list_view.h"
#include "nodes/node_rows.h"
#include "port/window_port.h"

namespace lanshu::nodes {

struct NodeWindowHooks {
  // The deciphered node list (FetchNodeList): blocks, called on the load worker.
  std::function<std::string(bool foreign)> fetchList;
  // ProbeNode; called on probing threads.
  Prober probe;
  // Runs `task` on the UI thread, after every task posted before it. Never blocks the caller.
  std::function<void(std::function<void()> task)> post;
  // The settings file (ReadSetting / WriteSetting).
  std::function<std::string(const std::string& section, const std::string& key, const std::string& fallback)>
      readSetting;
  std::function<void(const std::string& section, const std::string& key, const std::string& value)> writeSetting;
  // Called on the UI thread after the network window has closed, with the current network node.
  // The program proxy sets it: while it runs, it sends the node's line again (the add-proxy
  // command) so that the proxy tool switches over. Unset, nothing is sent.
  std::function<void(const NetworkNode&)> resendProxyLine;
  // Whether the network page is in the program-proxy mode (the network mode chosen last, kept as
  // model state); the network window then accepts only S5 lines. Unset: never. UI thread.
  std::function<bool()> programProxyMode;
};

class NodeWindowModel {
 public:
  // `mainWindow`: the main window's port (its labels after closing).
  // `nodes`: the current game or network node that 确定 replaces, and (network window) the kept
  // network list text that every load replaces. Both outlive the model.
  NodeWindowModel(NodeWindowKind kind, NodeWindowHooks hooks, port::WindowPort& mainWindow, CurrentNodes& nodes);
  ~NodeWindowModel();
  NodeWindowModel(const NodeWindowModel&) = delete;
  NodeWindowModel& operator=(const NodeWindowModel&) = delete;

  NodeWindowKind kind() const { return m_kind; }

  // The window has been built: reads the automatic-choice setting into its toggle button, checks
  // the first tab button (国外节点 in the game window, 国内节点 in the network window) and starts
  // loading that list. `window` and `list` must stay valid until closed().
  void opened(port::WindowPort& window, NodeListView& list);
  // The window is gone (whichever way). Writes the main window's labels; in the network window it
  // also probes the new node off the UI thread for 标签_网络VPN延迟 and re-sends the proxy line.
  void closed();

  // 超级按钮_国外 (foreign = true) / 超级按钮_国内: checks that tab, clears the choice and starts a
  // new load, whether a load is running or not.
  void tabClicked(bool foreign);
  // 超级按钮_自动选择最优节点: flips the toggle and stores "1" or "0" under JDXZ / WLJD "auto".
  void autoChoiceClicked();
  // 超级按钮_确定: true when the node has been written and the window is to close; else a message
  // box has said why not.
  bool confirmClicked();
  // 超级按钮_关闭 (and any other way of closing the window): true when the window may close.
  bool closeClicked();

  // The list's events. A row became the current (focused) row; the user ticked / cleared a box.
  void rowBecameCurrent(int row);
  void rowTicked(int row);
  void rowUnticked(int row);

  int chosenRow() const;
  bool testing() const;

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
  void startDelayProbe(const std::string& address);
  void reapWorkers();
  const char* settingsSection() const;

  const NodeWindowKind m_kind;
  NodeWindowHooks m_hooks;
  port::WindowPort& m_main;
  CurrentNodes& m_nodes;
  port::WindowPort* m_window = nullptr;  // while open; UI thread only
  bool m_autoChoice = false;             // the toggle's state as last written; UI thread only
  NodeListView* m_list = nullptr;        // while open; UI thread only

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
