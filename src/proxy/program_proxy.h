#pragma once
// The program proxy ("指定程序"): the list of programs whose traffic goes through an S5 line, kept
// in the settings file ("EXE"/"lujing") and announced to the proxy tool, and the proxy's start and
// stop that the network page's toggle runs in this mode, with the one-second refresh command.
//
// A start is a success only when the proxy tool acknowledged the add-proxy command: an absent
// tool ("代理失败：代理工具未运行") or one that did not acknowledge ("代理失败：代理工具未响应") leaves
// NetworkMode at 0 and the toggle on start, instead of claiming a proxy that does not run.
//
// What it shows goes to two small views: the rows to a ProgramListView, the status line, the tray
// tip and the start button's face to a ProgramProxyView; the ui layer implements both.
//
// Threads: LoadProgramList, the list's add and remove, the refresh tick, StopProgramProxy and
// resendProxyLine on the UI thread, where they only queue their commands and never wait for the
// tool; StartProgramProxy on the network page's start worker, which waits for the add-proxy
// command's acknowledgement. The rows are the model's own (the view only shows them) and are
// changed on the UI thread only, under a mutex that the start worker's reads take.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/settings.h"
#include "nodes/current_nodes.h"
#include "proxy/program_rows.h"
#include "proxy/proxy_channel.h"
#include "tunnel/acceleration_state.h"

namespace lanshu::proxy {

// The program list as the rules change it: each call follows the change in the rows (read them
// with ProgramProxy::programRows()). The user's choice of a row is reported to
// ProgramProxy::chooseProgram; nothing is read back from the view. Thread: the UI thread.
class ProgramListView {
 public:
  virtual ~ProgramListView() = default;
  // Every row was replaced (the list was loaded).
  virtual void rowsReset() = 0;
  virtual void rowAppended(int row) = 0;
  // `row` is gone; the rows below it moved up by one; no row is chosen.
  virtual void rowRemoved(int row) = 0;
  // The texts of every row changed (a stop reset their status).
  virtual void rowsChanged() = 0;
};

// The rest of what a start and a stop show. Texts are GBK. Thread: any (a start runs on the network
// page's start worker); calls of one thread arrive in order.
class ProgramProxyView {
 public:
  virtual ~ProgramProxyView() = default;
  // The network page's status line: "正在执行代理...", the outcome of a start.
  virtual void showStatus(const std::string& text) = 0;
  // The face of the network page's start button; the model state (networkButton) is already set.
  virtual void showNetworkButton(tunnel::NetworkButton face) = 0;
  // The tray icon's tip.
  virtual void showTrayTip(const std::string& text) = 0;
};

struct ProgramProxyParts {
  std::shared_ptr<ProgramProxyView> status;
  ProgramListView* view = nullptr;
  ProxyCommandSender* sender = nullptr;
  nodes::CurrentNodes* nodes = nullptr;
  tunnel::AccelerationState* acceleration = nullptr;
  config::Settings* settings = nullptr;  // the settings file: the program list (required)
  // The platform's path separator: the name is the text after its last occurrence.
  char pathSeparator = '/';
  // The icon of a program ("" for none): the platform looks it up.
  std::function<std::string(const std::string& path)> iconFor;
  // ProbeNode: latency in ms, 0 for no answer.
  std::function<int(const std::string& address)> probe;
};

class ProgramProxy {
 public:
  explicit ProgramProxy(ProgramProxyParts parts);

  // At start-up: the rows from the settings, then one add-path command per row, in order.
  void LoadProgramList();
  void SaveProgramList();
  // The add button after the file dialog gave `path` (GBK); the user's choice of a row in the list
  // (-1 or a row that does not exist: none); the remove button, which removes the chosen row.
  void addProgram(const std::string& path);
  void chooseProgram(int row);
  void removeChosenProgram();

  void StartProgramProxy();
  void StopProgramProxy();
  // The refresh timer's tick: "获取数据|1|2|3|4|5" while NetworkMode is 2.
  void onRefreshTick();
  // A network node was chosen while the proxy runs: its line again.
  void resendProxyLine(const nodes::NetworkNode& node);

  // A copy of the rows, from any thread.
  std::vector<ProgramRow> rows() const;
  // The rows themselves, for the list's view: the UI thread only (the one that changes them).
  const ProgramRows& programRows() const { return m_rows; }

 private:
  void showNetworkButton(tunnel::NetworkButton face);

  ProgramProxyParts m_parts;
  mutable std::mutex m_mutex;  // held while the UI thread changes the rows and while another thread reads them
  ProgramRows m_rows;
};

}  // namespace lanshu::proxy
